// Stand-in definitions until the writer lands: every request is accepted and writes nothing.
#include "ri/ri.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Defines the storage for the standard token strings and an entry point for many of the requests
// declared in the header. The function bodies read no argument, touch no global and call nothing,
// so calls can come in any order and leave nothing behind for a later one. Callers get something
// back only from the functions with a result, and that is a null pointer each time. The header is
// included first, so its extern "C" block gives these definitions C linkage without repeating it
// here.
RtToken RI_FRAMEBUFFER = const_cast<RtToken>("framebuffer");
// RtToken is a plain char*, and C++ does not convert a string literal to that implicitly, hence
// the const_cast on each token. The characters are still those of a literal, so writing through a
// token is undefined behaviour. The pointers themselves are not const: an assignment to one
// anywhere in the process changes it for all users. They are constant-initialised, so static
// constructors in other source files can already use them.
RtToken RI_FILE = const_cast<RtToken>("file");
RtToken RI_RGB = const_cast<RtToken>("rgb");
RtToken RI_RGBA = const_cast<RtToken>("rgba");
RtToken RI_RGBZ = const_cast<RtToken>("rgbz");
RtToken RI_RGBAZ = const_cast<RtToken>("rgbaz");
RtToken RI_A = const_cast<RtToken>("a");
RtToken RI_Z = const_cast<RtToken>("z");
RtToken RI_AZ = const_cast<RtToken>("az");
RtToken RI_PERSPECTIVE = const_cast<RtToken>("perspective");
RtToken RI_ORTHOGRAPHIC = const_cast<RtToken>("orthographic");
RtToken RI_HIDDEN = const_cast<RtToken>("hidden");
RtToken RI_PAINT = const_cast<RtToken>("paint");
// Match tokens by their text, not by address: a caller may pass its own "constant" literal, which
// need not share this pointer.
RtToken RI_CONSTANT = const_cast<RtToken>("constant");
RtToken RI_SMOOTH = const_cast<RtToken>("smooth");
RtToken RI_FLATNESS = const_cast<RtToken>("flatness");
RtToken RI_FOV = const_cast<RtToken>("fov");
RtToken RI_AMBIENTLIGHT = const_cast<RtToken>("ambientlight");
RtToken RI_POINTLIGHT = const_cast<RtToken>("pointlight");
RtToken RI_DISTANTLIGHT = const_cast<RtToken>("distantlight");
RtToken RI_SPOTLIGHT = const_cast<RtToken>("spotlight");
RtToken RI_INTENSITY = const_cast<RtToken>("intensity");
RtToken RI_LIGHTCOLOR = const_cast<RtToken>("lightcolor");
RtToken RI_FROM = const_cast<RtToken>("from");
RtToken RI_TO = const_cast<RtToken>("to");
RtToken RI_CONEANGLE = const_cast<RtToken>("coneangle");
RtToken RI_CONEDELTAANGLE = const_cast<RtToken>("conedeltaangle");
RtToken RI_BEAMDISTRIBUTION = const_cast<RtToken>("beamdistribution");
RtToken RI_MATTE = const_cast<RtToken>("matte");
RtToken RI_METAL = const_cast<RtToken>("metal");
RtToken RI_SHINYMETAL = const_cast<RtToken>("shinymetal");
RtToken RI_PLASTIC = const_cast<RtToken>("plastic");
RtToken RI_PAINTEDPLASTIC = const_cast<RtToken>("paintedplastic");
// The spelling cannot be derived by lowercasing the C name: RI_KA holds "Ka", while RI_ROUGHNESS
// holds "roughness".
RtToken RI_KA = const_cast<RtToken>("Ka");
RtToken RI_KD = const_cast<RtToken>("Kd");
RtToken RI_KS = const_cast<RtToken>("Ks");
RtToken RI_ROUGHNESS = const_cast<RtToken>("roughness");
RtToken RI_KR = const_cast<RtToken>("Kr");
RtToken RI_TEXTURENAME = const_cast<RtToken>("texturename");
RtToken RI_SPECULARCOLOR = const_cast<RtToken>("specularcolor");
RtToken RI_DEPTHCUE = const_cast<RtToken>("depthcue");
RtToken RI_FOG = const_cast<RtToken>("fog");
RtToken RI_BUMPY = const_cast<RtToken>("bumpy");
RtToken RI_MINDISTANCE = const_cast<RtToken>("mindistance");
RtToken RI_MAXDISTANCE = const_cast<RtToken>("maxdistance");
RtToken RI_BACKGROUND = const_cast<RtToken>("background");
RtToken RI_DISTANCE = const_cast<RtToken>("distance");
RtToken RI_AMPLITUDE = const_cast<RtToken>("amplitude");
RtToken RI_RASTER = const_cast<RtToken>("raster");
RtToken RI_SCREEN = const_cast<RtToken>("screen");
RtToken RI_CAMERA = const_cast<RtToken>("camera");
RtToken RI_WORLD = const_cast<RtToken>("world");
RtToken RI_OBJECT = const_cast<RtToken>("object");
RtToken RI_INSIDE = const_cast<RtToken>("inside");
RtToken RI_OUTSIDE = const_cast<RtToken>("outside");
RtToken RI_LH = const_cast<RtToken>("lh");
RtToken RI_RH = const_cast<RtToken>("rh");
// Case matters here too: RI_N holds "N" but RI_S holds "s", and RI_PW mixes both as "Pw".
RtToken RI_P = const_cast<RtToken>("P");
RtToken RI_PZ = const_cast<RtToken>("Pz");
RtToken RI_PW = const_cast<RtToken>("Pw");
RtToken RI_N = const_cast<RtToken>("N");
RtToken RI_NP = const_cast<RtToken>("Np");
RtToken RI_CS = const_cast<RtToken>("Cs");
RtToken RI_OS = const_cast<RtToken>("Os");
RtToken RI_S = const_cast<RtToken>("s");
RtToken RI_T = const_cast<RtToken>("t");
RtToken RI_ST = const_cast<RtToken>("st");
RtToken RI_BILINEAR = const_cast<RtToken>("bilinear");
RtToken RI_BICUBIC = const_cast<RtToken>("bicubic");
RtToken RI_LINEAR = const_cast<RtToken>("linear");
RtToken RI_CUBIC = const_cast<RtToken>("cubic");
RtToken RI_PRIMITIVE = const_cast<RtToken>("primitive");
RtToken RI_INTERSECTION = const_cast<RtToken>("intersection");
RtToken RI_UNION = const_cast<RtToken>("union");
RtToken RI_DIFFERENCE = const_cast<RtToken>("difference");
RtToken RI_PERIODIC = const_cast<RtToken>("periodic");
RtToken RI_NONPERIODIC = const_cast<RtToken>("nonperiodic");
RtToken RI_CLAMP = const_cast<RtToken>("clamp");
RtToken RI_BLACK = const_cast<RtToken>("black");
RtToken RI_IGNORE = const_cast<RtToken>("ignore");
RtToken RI_PRINT = const_cast<RtToken>("print");
RtToken RI_ABORT = const_cast<RtToken>("abort");
RtToken RI_HANDLER = const_cast<RtToken>("handler");
RtToken RI_IDENTIFIER = const_cast<RtToken>("identifier");
RtToken RI_NAME = const_cast<RtToken>("name");
RtToken RI_ORIGIN = const_cast<RtToken>("origin");
RtToken RI_WIDTH = const_cast<RtToken>("width");
RtToken RI_CONSTANTWIDTH = const_cast<RtToken>("constantwidth");
RtToken RI_COMMENT = const_cast<RtToken>("comment");
RtToken RI_STRUCTURE = const_cast<RtToken>("structure");
RtToken RI_VERBATIM = const_cast<RtToken>("verbatim");

// The three handlers share the RtErrorHandler signature, so each can be passed to RiErrorHandler
// by name.
RtVoid RiErrorIgnore(RtInt code, RtInt severity, char* message) { }
RtVoid RiErrorPrint(RtInt code, RtInt severity, char* message) { }
RtVoid RiErrorAbort(RtInt code, RtInt severity, char* message) { }
RtVoid RiErrorHandler(RtErrorHandler handler) { }
RtVoid RiBegin(RtToken name) { }
RtVoid RiEnd(void) { }
// The null result equals RI_NULL, the value that ends a token/value list. A caller that puts this
// result into a `...` list as a token therefore ends the list at that point.
RtToken RiDeclare(char* name, char* declaration) { return nullptr; }
RtVoid RiFormat(RtInt xresolution, RtInt yresolution, RtFloat pixelaspectratio) { }
RtVoid RiPixelSamples(RtFloat xsamples, RtFloat ysamples) { }
// No va_start is used in this or the other `...` forms, so the trailing pairs are not walked and
// the closing RI_NULL is not looked for.
RtVoid RiDisplay(char* name, RtToken type, RtToken mode, ...) { }
RtVoid RiDisplayV(char* name, RtToken type, RtToken mode, RtInt n, RtToken tokens[], RtPointer params[]) { }
RtVoid RiProjection(RtToken name, ...) { }
RtVoid RiProjectionV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]) { }
RtVoid RiClipping(RtFloat hither, RtFloat yon) { }
RtVoid RiShutter(RtFloat opentime, RtFloat closetime) { }
RtVoid RiFrameBegin(RtInt number) { }
RtVoid RiFrameEnd(void) { }
RtVoid RiWorldBegin(void) { }
RtVoid RiWorldEnd(void) { }
RtVoid RiAttributeBegin(void) { }
RtVoid RiAttributeEnd(void) { }
// Variadic floats are promoted to double by the language, so code that reads these times must
// fetch them with va_arg as double, not RtFloat.
RtVoid RiMotionBegin(RtInt n, ...) { }
RtVoid RiMotionBeginV(RtInt n, RtFloat times[]) { }
RtVoid RiMotionEnd(void) { }
// An RtMatrix parameter decays to RtFloat (*)[4]: the function receives the caller's own rows, not
// a copy, and sizeof here would give a pointer's size.
RtVoid RiTransform(RtMatrix transform) { }
RtVoid RiConcatTransform(RtMatrix transform) { }
RtVoid RiAttribute(RtToken name, ...) { }
RtVoid RiAttributeV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]) { }
RtVoid RiOrientation(RtToken orientation) { }
RtVoid RiSides(RtInt nsides) { }
// RtColor decays to RtFloat*, so the compiler does not check that three components are passed.
RtVoid RiColor(RtColor color) { }
RtVoid RiSurface(RtToken name, ...) { }
RtVoid RiSurfaceV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]) { }
// Null is the handle value that the header says never names anything, and also its sign of a
// failed request, so a caller testing the result takes its failure path.
RtLightHandle RiLightSource(RtToken name, ...) { return nullptr; }
RtLightHandle RiLightSourceV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]) { return nullptr; }
RtVoid RiIlluminate(RtLightHandle light, RtBoolean onoff) { }
// Same null convention as the light handles; both handle types are void*, so the compiler cannot
// catch one passed for the other.
RtObjectHandle RiObjectBegin(void) { return nullptr; }
RtVoid RiObjectEnd(void) { }
RtVoid RiObjectInstance(RtObjectHandle handle) { }
// By the header's size rule, nu = 4 with uorder = 4 goes with 8 values in uknot.
RtVoid RiNuPatch(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv, RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, ...) { }
RtVoid RiNuPatchV(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv, RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, RtInt n, RtToken tokens[], RtPointer params[]) { }
// Here `n` is an array with one entry per curve, not the pair count it is in the V forms. By the
// header's rules, one loop of two curves with order {3, 3} and n {4, 5} takes 6 + 9 = 15 knots and
// 9 values each in u, v and w.
RtVoid RiTrimCurve(RtInt nloops, RtInt ncurves[], RtInt order[], RtFloat knot[], RtFloat min[], RtFloat max[], RtInt n[], RtFloat u[], RtFloat v[], RtFloat w[]) { }
// Example of the nested counts: one square with a square hole has npolys = 1, nloops = {2}, nverts
// = {4, 4} and 8 entries in verts.
RtVoid RiPointsGeneralPolygons(RtInt npolys, RtInt nloops[], RtInt nverts[], RtInt verts[], ...) { }
RtVoid RiPointsGeneralPolygonsV(RtInt npolys, RtInt nloops[], RtInt nverts[], RtInt verts[], RtInt n, RtToken tokens[], RtPointer params[]) { }
