// Keyword tables of the two scanners (text, token code).
#pragma once

namespace pc_scan_tables {

// Pairs each reserved word with the token code the scanners return for it, in one table per
// language and start condition. The scanner measures a whole word first and then searches the
// table of its current condition from front to back, so the order of the entries does not affect
// the result as long as no word is listed twice. The two languages number their tokens separately:
// 257 is END in vertex programs and OPTION in fragment programs. A word found in both tables of
// one language keeps one code, such as "program" with 332 or 271.
struct Keyword {
    // Compared byte for byte, so case counts: "MOV" is a keyword and "mov" an identifier. A
    // spelling can match only if it is made of letters, digits, '_' and '$', the characters a word
    // is measured by. One that starts with a digit is looked up only in fragment programs and only
    // at two characters, like "2D".
    const char* text;
    // Must not be 0, which the search returns for no match, and must stay above 255, where the
    // codes of single characters end. The values repeat those of the token enums in pc_scan.h, so
    // a change on one side has to be made on the other.
    int code;
};

// Vertex programs, start condition INITIAL.
const Keyword kVpInitial[] = {
    {"END", 257}, {"OPTION", 258}, {"ARL", 259}, {"ABS", 260}, {"FLR", 261}, {"FRC", 262}, {"LIT", 263},
    {"MOV", 264}, {"EX2", 265}, {"EXP", 266}, {"LG2", 267}, {"LOG", 268}, {"RCP", 269}, {"RSQ", 270}, {"POW", 271},
    {"ADD", 272}, {"DP3", 273}, {"DP4", 274}, {"DPH", 275}, {"DST", 276}, {"MAX", 277}, {"MIN", 278}, {"MUL", 279},
    {"SGE", 280}, {"SLT", 281}, {"SUB", 282}, {"XPD", 283}, {"MAD", 284}, {"SWZ", 285}, {"ATTRIB", 286},
    {"attrib", 286}, {"vertex", 287}, {"PARAM", 297}, {"state", 298}, {"program", 332}, {"result", 335},
    {"TEMP", 339}, {"ADDRESS", 340}, {"OUTPUT", 341}, {"ALIAS", 342},
};

// Vertex programs, start condition MEMBER.
const Keyword kVpMember[] = {
    {"position", 288}, {"weight", 289}, {"normal", 290}, {"color", 291}, {"primary", 292}, {"secondary", 293},
    {"fogcoord", 294}, {"texcoord", 295}, {"matrixindex", 296}, {"material", 299}, {"light", 300},
    {"lightmodel", 301}, {"lightprod", 302}, {"texgen", 303}, {"fog", 304}, {"clip", 305}, {"plane", 306},
    {"point", 307}, {"row", 308}, {"ambient", 309}, {"diffuse", 310}, {"specular", 311}, {"emission", 312},
    {"shininess", 313}, {"attenuation", 314}, {"spot", 315}, {"half", 316}, {"direction", 317}, {"scenecolor", 318},
    {"eye", 319}, {"object", 320}, {"params", 321}, {"size", 322}, {"matrix", 323}, {"inverse", 324},
    {"transpose", 325}, {"invtrans", 326}, {"modelview", 327}, {"projection", 328}, {"mvp", 329}, {"texture", 330},
    {"palette", 331}, {"local", 333}, {"env", 334}, {"pointsize", 336}, {"front", 337}, {"back", 338},
    {"attrib", 286}, {"program", 332},
};

// Fragment programs, start condition INITIAL.
const Keyword kFpInitial[] = {
    {"OPTION", 257}, {"ATTRIB", 258}, {"PARAM", 259}, {"TEMP", 260}, {"OUTPUT", 261}, {"ALIAS", 262}, {"END", 263},
    {"fragment", 264}, {"state", 274}, {"result", 306}, {"texture", 300}, {"program", 271}, {"ABS", 307},
    {"FLR", 308}, {"FRC", 309}, {"LIT", 310}, {"MOV", 311}, {"ABS_SAT", 312}, {"FLR_SAT", 313}, {"FRC_SAT", 314},
    {"LIT_SAT", 315}, {"MOV_SAT", 316}, {"ADD", 317}, {"DP3", 318}, {"DP4", 319}, {"DPH", 320}, {"DST", 321},
    {"MAX", 322}, {"MIN", 323}, {"MUL", 324}, {"SGE", 325}, {"SLT", 326}, {"SUB", 327}, {"XPD", 328},
    {"ADD_SAT", 329}, {"DP3_SAT", 330}, {"DP4_SAT", 331}, {"DPH_SAT", 332}, {"DST_SAT", 333}, {"MAX_SAT", 334},
    {"MIN_SAT", 335}, {"MUL_SAT", 336}, {"SGE_SAT", 337}, {"SLT_SAT", 338}, {"SUB_SAT", 339}, {"XPD_SAT", 340},
    {"CMP", 341}, {"LRP", 342}, {"MAD", 343}, {"CMP_SAT", 344}, {"LRP_SAT", 345}, {"MAD_SAT", 346}, {"COS", 347},
    {"EX2", 348}, {"LG2", 349}, {"RCP", 350}, {"RSQ", 351}, {"SIN", 352}, {"SCS", 353}, {"COS_SAT", 354},
    {"EX2_SAT", 355}, {"LG2_SAT", 356}, {"RCP_SAT", 357}, {"RSQ_SAT", 358}, {"SIN_SAT", 359}, {"SCS_SAT", 360},
    {"POW", 361}, {"POW_SAT", 362}, {"TEX", 363}, {"TXP", 364}, {"TXB", 365}, {"TEX_SAT", 366}, {"TXP_SAT", 367},
    {"TXB_SAT", 368}, {"KIL", 369}, {"SWZ", 370}, {"SWZ_SAT", 371}, {"1D", 372}, {"2D", 373}, {"3D", 374},
    {"CUBE", 375}, {"RECT", 376},
};

// Fragment programs, start condition MEMBER.
const Keyword kFpMember[] = {
    {"color", 265}, {"primary", 266}, {"secondary", 267}, {"texcoord", 268}, {"fogcoord", 269}, {"position", 270},
    {"env", 272}, {"local", 273}, {"material", 275}, {"ambient", 276}, {"diffuse", 277}, {"specular", 278},
    {"emission", 279}, {"shininess", 280}, {"front", 281}, {"back", 282}, {"light", 283}, {"lightmodel", 284},
    {"lightprod", 285}, {"attenuation", 286}, {"spot", 287}, {"direction", 288}, {"half", 289}, {"scenecolor", 290},
    {"texenv", 291}, {"fog", 292}, {"params", 293}, {"depth", 294}, {"range", 295}, {"matrix", 296},
    {"modelview", 297}, {"projection", 298}, {"mvp", 299}, {"palette", 301}, {"inverse", 302}, {"transpose", 303},
    {"invtrans", 304}, {"row", 305}, {"texture", 300}, {"program", 271},
};

}  // namespace pc_scan_tables
