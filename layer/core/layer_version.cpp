// Identifies the layer build; the host drivers print it in their debug output.
extern const char* const kLayerBuildName = "nivra-layer";
