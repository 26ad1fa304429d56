// GL values of the buffer and texture object entries.
#pragma once
#include "OpenGLCore/core/gl_types.h"

namespace globj {
// buffers
constexpr GLenum kArrayBuffer = 0x8892, kElementArrayBuffer = 0x8893;
// The usage values run in groups of four with only three used: 0x88E3 and 0x88E7 are gaps, so a
// plain range check from kStreamDraw to kDynamicCopy would accept values that are no usage.
constexpr GLenum kStreamDraw = 0x88E0, kStaticDraw = 0x88E4, kDynamicDraw = 0x88E8, kDynamicCopy = 0x88EA;
constexpr GLenum kReadOnly = 0x88B8, kWriteOnly = 0x88B9, kReadWrite = 0x88BA;
constexpr GLenum kBufferSize = 0x8764, kBufferUsage = 0x8765, kBufferAccess = 0x88BB, kBufferMapped = 0x88BC;
// GL returns this one through the pointer query, not the integer one.
constexpr GLenum kBufferMapPointer = 0x88BD;
constexpr GLenum kStaticAti = 0x8760, kDynamicAti = 0x8761;
constexpr GLenum kArrayObjectBuffer = 0x8766, kArrayObjectOffset = 0x8767, kElementArrayAti = 0x8768;
// The six values from kVertexArray to kEdgeFlagArray are consecutive; the fog, secondary colour
// and weight arrays lie elsewhere and need cases of their own.
constexpr GLenum kVertexArray = 0x8074, kNormalArray = 0x8075, kColorArray = 0x8076, kIndexArray = 0x8077;
constexpr GLenum kTexCoordArray = 0x8078, kEdgeFlagArray = 0x8079, kFogCoordArray = 0x8457;
constexpr GLenum kSecondaryColorArray = 0x845E, kWeightArray = 0x86AD;
constexpr GLenum kByte = 0x1400, kUnsignedByte = 0x1401, kUnsignedShort = 0x1403, kUnsignedInt = 0x1405;
constexpr GLenum kFloat = 0x1406, kDouble = 0x140A;
// textures
constexpr GLenum kTexture1D = 0x0DE0, kTexture2D = 0x0DE1, kTexture3D = 0x806F, kTextureCubeMap = 0x8513;
// Face index is target - kCubeFaceFirst, 0 to 5. kProxyCube is kCubeFaceLast + 1, so a face range
// check must stop exactly at kCubeFaceLast.
constexpr GLenum kTextureRectangle = 0x84F5, kCubeFaceFirst = 0x8515, kCubeFaceLast = 0x851A;
constexpr GLenum kProxy1D = 0x8063, kProxy2D = 0x8064, kProxy3D = 0x8070, kProxyCube = 0x851B, kProxyRect = 0x84F7;
// Unit n is kTexture0 + n.
constexpr GLenum kTexture0 = 0x84C0;
// In the four mipmap filters, bit 0 selects linear filtering within a level and bit 1 blending
// between levels: 0x2702 is nearest within, linear between.
constexpr GLenum kNearest = 0x2600, kLinear = 0x2601, kNearestMipmapNearest = 0x2700, kLinearMipmapNearest = 0x2701;
constexpr GLenum kNearestMipmapLinear = 0x2702, kLinearMipmapLinear = 0x2703;
constexpr GLenum kMagFilter = 0x2800, kMinFilter = 0x2801, kWrapS = 0x2802, kWrapT = 0x2803, kWrapR = 0x8072;
constexpr GLenum kClamp = 0x2900, kRepeat = 0x2901, kClampToEdge = 0x812F, kClampToBorder = 0x812D;
constexpr GLenum kMirroredRepeat = 0x8370;
constexpr GLenum kBorderColor = 0x1004, kPriority = 0x8066, kResident = 0x8067;
constexpr GLenum kMinLod = 0x813A, kMaxLod = 0x813B, kBaseLevel = 0x813C, kMaxLevel = 0x813D;
constexpr GLenum kLodBias = 0x8501, kDepthTextureMode = 0x884B, kCompareMode = 0x884C, kCompareFunc = 0x884D;
constexpr GLenum kCompareRToTexture = 0x884E, kCompareFailValue = 0x80BF, kGenerateMipmap = 0x8191;
constexpr GLenum kMaxAnisotropy = 0x84FE;
// The eight comparison functions are consecutive from kNever to kAlways, so a range check is
// enough.
constexpr GLenum kNever = 0x0200, kLequal = 0x0203, kAlways = 0x0207;
// These five base formats are consecutive; kIntensity and kDepthComponent are not part of the run.
constexpr GLenum kAlpha = 0x1906, kRgb = 0x1907, kRgba = 0x1908, kLuminance = 0x1909, kLuminanceAlpha = 0x190A;
constexpr GLenum kIntensity = 0x8049, kDepthComponent = 0x1902;
// environment
constexpr GLenum kTextureEnv = 0x2300, kTextureEnvMode = 0x2200, kTextureEnvColor = 0x2201;
constexpr GLenum kFilterControl = 0x8500, kPointSprite = 0x8861, kCoordReplace = 0x8862;
constexpr GLenum kModulate = 0x2100, kDecal = 0x2101, kBlend = 0x0BE2, kReplace = 0x1E01, kAdd = 0x0104;
constexpr GLenum kCombine = 0x8570, kCombineRgb = 0x8571, kCombineAlpha = 0x8572, kRgbScale = 0x8573;
constexpr GLenum kAddSigned = 0x8574, kInterpolate = 0x8575, kConstant = 0x8576, kPrimaryColor = 0x8577;
constexpr GLenum kPrevious = 0x8578, kSubtract = 0x84E7, kDot3Rgb = 0x86AE, kDot3Rgba = 0x86AF;
constexpr GLenum kModulateAddAti = 0x8744, kModulateSignedAddAti = 0x8745, kModulateSubtractAti = 0x8746;
// Sources and operands 1 and 2 follow their index 0 value, and alpha is RGB + 8: source 2 alpha is
// 0x8580 + 8 + 2 = 0x858A.
constexpr GLenum kSource0Rgb = 0x8580, kSource0Alpha = 0x8588, kOperand0Rgb = 0x8590, kOperand0Alpha = 0x8598;
constexpr GLenum kAlphaScale = 0x0D1C, kTextureTarget = 0x1702;  // GL_TEXTURE
constexpr GLenum kZero = 0, kOne = 1;
constexpr GLenum kSrcColor = 0x0300, kOneMinusSrcColor = 0x0301, kSrcAlpha = 0x0302, kOneMinusSrcAlpha = 0x0303;
// generation
constexpr GLenum kS = 0x2000, kT = 0x2001, kR = 0x2002, kQ = 0x2003;
constexpr GLenum kGenMode = 0x2500, kObjectPlane = 0x2501, kEyePlane = 0x2502;
constexpr GLenum kEyeLinear = 0x2400, kObjectLinear = 0x2401, kSphereMap = 0x2402;
constexpr GLenum kNormalMap = 0x8511, kReflectionMap = 0x8512;
// level queries
constexpr GLenum kTexWidth = 0x1000, kTexHeight = 0x1001, kTexInternalFormat = 0x1003, kTexBorder = 0x1005;
// The component sizes run from red through green, blue, alpha and luminance to intensity, 0x805C
// to 0x8061; depth size is separate.
constexpr GLenum kTexRedSize = 0x805C, kTexIntensitySize = 0x8061, kTexDepth = 0x8071, kTexDepthSize = 0x884A;
constexpr GLenum kTexCompressed = 0x86A1, kTexCompressedImageSize = 0x86A0;
}  // namespace globj
