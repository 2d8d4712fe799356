/* The RenderMan Interface 3.2 as a C API that writes RIB text. */
#ifndef QUILLET_RI_RI_H
#define QUILLET_RI_RI_H

/*
 * Contract of the library `ribout`:
 *
 * - RiBegin(name) opens the named file for writing RIB (RI_NULL or "" means standard output).
 *   The name is only ever a file name: it is never run as a command and no character in it has a
 *   special meaning. The stream starts with "##RenderMan RIB-Structure 1.0" and "version 3.03".
 *   RiEnd flushes and closes it. One stream is open at a time: RiBegin while one is open is
 *   RIE_NESTING and leaves the open one as it is.
 * - A file is whole or absent: the stream goes to a temporary beside the file, which RiEnd
 *   renames over the name once everything is written and synced to the disk. After a failed
 *   write, at RiAbandon (this library's own: ends the stream keeping nothing), for a stream
 *   never ended, and on SIGINT, SIGTERM or SIGHUP, the temporary is removed and the name keeps
 *   the file it held before. Standard output (also when the name is /dev/stdout or the file
 *   standard output goes to), character devices and FIFOs are written directly; a FIFO no
 *   process reads is RIE_NOFILE rather than a wait. A symbolic link to a file is written
 *   through (the file it points to is replaced, the link stays); a link to nothing is
 *   RIE_NOFILE.
 * - Output forms, set with RiOption("rib", ...), which writes nothing into the stream:
 *   "compression" "gzip" (or a name ending in ".gz") compresses the whole file, header
 *   included, as gzip members of a megabyte of RIB each; it may only be set before the stream's
 * first request (RIE_ILLSTATE after it), and "none" turns it off. "format" "binary" writes the
 *   requests that follow in the binary RIB encoding (RenderMan Interface 3.2; the two
 *   header lines stay text), "ascii" goes back to text; it may change anywhere. Other values and
 *   other "rib" parameters are RIE_RANGE and RIE_BADTOKEN, naming what is taken.
 * - RiReadArchive writes `ReadArchive "name"`. When the archive is a file that a stream of this
 *   process wrote and ended without error (found beside the reading stream's file, or by the
 *   name as given), the object handles that stream returned name the same objects in the
 *   reading stream, and its own objects are numbered after them. Renderers share object
 *   numbers between a stream and the archives it reads, so such an archive must be read before
 *   the stream's first RiObjectBegin, and only one archive with objects per stream
 *   (RIE_ILLSTATE otherwise).
 * - When the file cannot be opened, RiBegin reports RIE_NOFILE (severe) once, and the stream is
 *   open all the same: later requests are checked but write nothing, and RiEnd ends it.
 * - A failed write (full disk, I/O error) is reported once, severe, as RIE_DISKFULL or
 *   RIE_SYSTEM, by the request whose output could not be written (output is buffered, so that
 *   may be a later request than the one that produced it), and again by RiEnd. Output after a
 *   failed write is dropped.
 * - Light and object handles (RtLightHandle, RtObjectHandle) are sequence numbers cast to
 *   pointers, counted from 1 in each stream (RiBegin restarts the count). A handle of 0 / NULL
 *   never names anything; RiIlluminate and RiObjectInstance with a handle that names nothing in
 *   the current stream report RIE_BADHANDLE and write nothing. An object can be instanced once
 *   its RiObjectEnd is written.
 * - Every error goes to the installed error handler (RiErrorPrint until RiErrorHandler installs
 *   another) with its RIE_* code, a severity (RIE_ERROR for a rejected request, RIE_SEVERE for
 *   a file that cannot be opened or written) and a message naming the request and the file.
 *   A request with an error writes nothing, with two exceptions that keep the stream well
 *   nested: RiMotionEnd with a wrong number of requests writes MotionEnd and then reports
 *   RIE_BADMOTION, and RiEnd with blocks open closes the file and then reports RIE_NESTING.
 *   The handler is a process-wide setting that stays in force across streams; RiErrorHandler
 *   works before any RiBegin. A handler may throw a C++ exception: the library's state is
 *   updated before the handler runs, so the stream stays usable, RiEnd ends it, and a new
 *   RiBegin works after RiEnd. A stream that is never ended stays open: the next RiBegin is
 *   RIE_NESTING until RiEnd is called.
 * - Requests before RiBegin or after RiEnd report RIE_NOTSTARTED.
 * - Parameter lists (the `...` token/value pairs ended by RI_NULL, or the `n, tokens, params` of
 *   the V forms) are checked against the declarations: the predeclared standard tokens (P, Pw,
 *   N, s, t, Cs, fov, intensity, lightcolor, from, to, coneangle, conedeltaangle,
 *   beamdistribution, name, and the other standard shader parameters), those added with
 *   RiDeclare in the same stream, and inline declarations such as "uniform float foo". An
 *   undeclared token (RIE_BADTOKEN) or a malformed inline declaration (RIE_SYNTAX) rejects the
 *   whole request. Values are read as arrays whose length follows from the class and the
 *   primitive; string values are RtString arrays.
 * - Floats are written in the shortest text that reads back as the same single-precision value;
 *   a NaN or infinity is RIE_MATH and the request is not written.
 * - Not thread-safe: call from one thread.
 */

#ifdef __cplusplus
extern "C" {
#endif

typedef short RtBoolean;
typedef int RtInt;
typedef float RtFloat;
typedef char* RtToken;
typedef RtFloat RtColor[3];
typedef RtFloat RtPoint[3];
typedef RtFloat RtHpoint[4];
typedef RtFloat RtMatrix[4][4];
typedef RtFloat RtBasis[4][4];
typedef RtFloat RtBound[6];
typedef char* RtString;
typedef void* RtPointer;
typedef void RtVoid;
typedef RtFloat (*RtFloatFunc)(RtFloat, RtFloat, RtFloat, RtFloat);
typedef RtVoid (*RtFunc)(void);
typedef RtPointer RtObjectHandle;
typedef RtPointer RtLightHandle;
typedef RtPointer RtContextHandle;
typedef RtVoid (*RtErrorHandler)(RtInt code, RtInt severity, char* message);
typedef RtVoid (*RtArchiveCallback)(RtToken type, char* format, ...);

#define RI_FALSE 0
#define RI_TRUE 1
#define RI_INFINITY 1.0e38f
#define RI_EPSILON 1.0e-10f
#define RI_NULL ((RtToken)0)

/* Standard tokens. Each holds the name of the same spelling, e.g. RI_PW is "Pw". */
extern RtToken RI_FRAMEBUFFER, RI_FILE;
extern RtToken RI_RGB, RI_RGBA, RI_RGBZ, RI_RGBAZ, RI_A, RI_Z, RI_AZ;
extern RtToken RI_PERSPECTIVE, RI_ORTHOGRAPHIC;
extern RtToken RI_HIDDEN, RI_PAINT;
extern RtToken RI_CONSTANT, RI_SMOOTH;
extern RtToken RI_FLATNESS, RI_FOV;
extern RtToken RI_AMBIENTLIGHT, RI_POINTLIGHT, RI_DISTANTLIGHT, RI_SPOTLIGHT;
extern RtToken RI_INTENSITY, RI_LIGHTCOLOR, RI_FROM, RI_TO, RI_CONEANGLE, RI_CONEDELTAANGLE,
    RI_BEAMDISTRIBUTION;
extern RtToken RI_MATTE, RI_METAL, RI_SHINYMETAL, RI_PLASTIC, RI_PAINTEDPLASTIC;
extern RtToken RI_KA, RI_KD, RI_KS, RI_ROUGHNESS, RI_KR, RI_TEXTURENAME, RI_SPECULARCOLOR;
extern RtToken RI_DEPTHCUE, RI_FOG, RI_BUMPY;
extern RtToken RI_MINDISTANCE, RI_MAXDISTANCE, RI_BACKGROUND, RI_DISTANCE, RI_AMPLITUDE;
extern RtToken RI_RASTER, RI_SCREEN, RI_CAMERA, RI_WORLD, RI_OBJECT;
extern RtToken RI_INSIDE, RI_OUTSIDE, RI_LH, RI_RH;
extern RtToken RI_P, RI_PZ, RI_PW, RI_N, RI_NP, RI_CS, RI_OS, RI_S, RI_T, RI_ST;
extern RtToken RI_BILINEAR, RI_BICUBIC, RI_LINEAR, RI_CUBIC;
extern RtToken RI_PRIMITIVE, RI_INTERSECTION, RI_UNION, RI_DIFFERENCE;
extern RtToken RI_PERIODIC, RI_NONPERIODIC, RI_CLAMP, RI_BLACK;
extern RtToken RI_IGNORE, RI_PRINT, RI_ABORT, RI_HANDLER;
extern RtToken RI_IDENTIFIER, RI_NAME;
extern RtToken RI_ORIGIN, RI_WIDTH, RI_CONSTANTWIDTH;
extern RtToken RI_COMMENT, RI_STRUCTURE, RI_VERBATIM;

/* Error codes. */
#define RIE_NOERROR 0
#define RIE_NOMEM 1
#define RIE_SYSTEM 2
#define RIE_NOFILE 3
#define RIE_BADFILE 4
#define RIE_VERSION 5
#define RIE_DISKFULL 6
#define RIE_INCAPABLE 11
#define RIE_UNIMPLEMENT 12
#define RIE_LIMIT 13
#define RIE_BUG 14
#define RIE_NOTSTARTED 23
#define RIE_NESTING 24
#define RIE_NOTOPTIONS 25
#define RIE_NOTATTRIBS 26
#define RIE_NOTPRIMS 27
#define RIE_ILLSTATE 28
#define RIE_BADMOTION 29
#define RIE_BADSOLID 30
#define RIE_BADTOKEN 41
#define RIE_RANGE 42
#define RIE_CONSISTENCY 43
#define RIE_BADHANDLE 44
#define RIE_NOSHADER 45
#define RIE_MISSINGDATA 46
#define RIE_SYNTAX 47
#define RIE_MATH 61

/* Error severities. */
#define RIE_INFO 0
#define RIE_WARNING 1
#define RIE_ERROR 2
#define RIE_SEVERE 3

/* Standard error handlers: Ignore does nothing; Print writes the message to standard error;
   Abort prints it, then ends the process with exit(1). */
RtVoid RiErrorIgnore(RtInt code, RtInt severity, char* message);
RtVoid RiErrorPrint(RtInt code, RtInt severity, char* message);
RtVoid RiErrorAbort(RtInt code, RtInt severity, char* message);

/* Installs the handler for every later error; a null handler restores RiErrorPrint. */
RtVoid RiErrorHandler(RtErrorHandler handler);

/* Stream. */
RtVoid RiBegin(RtToken name);
RtVoid RiEnd(void);
RtVoid RiAbandon(void);

/* Adds or replaces the declaration of `name` ("class type" or "class type[n]") for the rest of
   the stream and writes `Declare`. Returns a token with the text of `name`, valid for the life
   of the process, or RI_NULL when the declaration does not parse (RIE_SYNTAX). */
RtToken RiDeclare(char* name, char* declaration);

/* Options. RiOption("rib", ...) sets the output form (see the contract above); any other
   option is written as `Option "name" params`. */
RtVoid RiOption(RtToken name, ...);
RtVoid RiOptionV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]);
RtVoid RiFormat(RtInt xresolution, RtInt yresolution, RtFloat pixelaspectratio);
RtVoid RiPixelSamples(RtFloat xsamples, RtFloat ysamples);
RtVoid RiDisplay(char* name, RtToken type, RtToken mode, ...);
RtVoid RiDisplayV(char* name, RtToken type, RtToken mode, RtInt n, RtToken tokens[],
                  RtPointer params[]);
RtVoid RiProjection(RtToken name, ...);
RtVoid RiProjectionV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]);
RtVoid RiClipping(RtFloat hither, RtFloat yon);
/* The screen window: the part of the image plane that the picture shows, in screen space. */
RtVoid RiScreenWindow(RtFloat left, RtFloat right, RtFloat bottom, RtFloat top);
RtVoid RiShutter(RtFloat opentime, RtFloat closetime);

/* Blocks. FrameBegin writes `FrameBegin number`. */
RtVoid RiFrameBegin(RtInt number);
RtVoid RiFrameEnd(void);
RtVoid RiWorldBegin(void);
RtVoid RiWorldEnd(void);
RtVoid RiAttributeBegin(void);
RtVoid RiAttributeEnd(void);

/* Motion: `n` times, passed through `...` as doubles (write 0.0, not 0). The block must hold
   exactly `n` requests of one kind: Transform, ConcatTransform, or one geometric primitive
   (NuPatch, PointsGeneralPolygons). Anything else inside it is RIE_BADMOTION. */
RtVoid RiMotionBegin(RtInt n, ...);
RtVoid RiMotionBeginV(RtInt n, RtFloat times[]);
RtVoid RiMotionEnd(void);

/* Transformations, written as 16 floats in the order given (row vectors, no transposition). */
RtVoid RiTransform(RtMatrix transform);
RtVoid RiConcatTransform(RtMatrix transform);

/* Attributes. */
RtVoid RiAttribute(RtToken name, ...);
RtVoid RiAttributeV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]);
RtVoid RiOrientation(RtToken orientation);
RtVoid RiSides(RtInt nsides);
RtVoid RiColor(RtColor color);
RtVoid RiSurface(RtToken name, ...);
RtVoid RiSurfaceV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]);

/* Lights: returns the new light's handle, or NULL when the request failed. */
RtLightHandle RiLightSource(RtToken name, ...);
RtLightHandle RiLightSourceV(RtToken name, RtInt n, RtToken tokens[], RtPointer params[]);
RtVoid RiIlluminate(RtLightHandle light, RtBoolean onoff);

/* Retained objects: RiObjectBegin returns the new object's handle, or NULL when it failed. */
RtObjectHandle RiObjectBegin(void);
RtVoid RiObjectEnd(void);
RtVoid RiObjectInstance(RtObjectHandle handle);

/* Archives: `ReadArchive "name"`. The callback is for renderers that read the archive; a RIB
   writer has no use for it. */
RtVoid RiReadArchive(RtToken name, RtArchiveCallback callback, ...);
RtVoid RiReadArchiveV(RtToken name, RtArchiveCallback callback, RtInt n, RtToken tokens[],
                      RtPointer params[]);

/* NURBS patch: uknot has nu+uorder values, vknot nv+vorder; "Pw"/"P" carry nu*nv points. */
RtVoid RiNuPatch(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv,
                 RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, ...);
RtVoid RiNuPatchV(RtInt nu, RtInt uorder, RtFloat uknot[], RtFloat umin, RtFloat umax, RtInt nv,
                  RtInt vorder, RtFloat vknot[], RtFloat vmin, RtFloat vmax, RtInt n,
                  RtToken tokens[], RtPointer params[]);

/* Trim curves: nloops entries in ncurves; order, min, max, n have sum(ncurves) entries; knot
   has sum(order)+sum(n); u, v, w have sum(n) each. */
RtVoid RiTrimCurve(RtInt nloops, RtInt ncurves[], RtInt order[], RtFloat knot[], RtFloat min[],
                   RtFloat max[], RtInt n[], RtFloat u[], RtFloat v[], RtFloat w[]);

/* General polygons: npolys entries in nloops; sum(nloops) in nverts; sum(nverts) in verts.
   Vertex and varying parameters carry max(verts)+1 items, uniform npolys, facevarying
   sum(nverts). */
RtVoid RiPointsGeneralPolygons(RtInt npolys, RtInt nloops[], RtInt nverts[], RtInt verts[], ...);
RtVoid RiPointsGeneralPolygonsV(RtInt npolys, RtInt nloops[], RtInt nverts[], RtInt verts[],
                                RtInt n, RtToken tokens[], RtPointer params[]);

#ifdef __cplusplus
}
#endif

#endif
