// Function sets: they attach to a node or a DAG path and read it at the current time, never owning
// it. Angles they return are radians; film apertures are inches, focal lengths millimetres.
#pragma once

#include "host/dag.h"
#include "host/matrix.h"
#include "host/selection.h"

namespace orvane {

class DependNodeFn {
  public:
    DependNodeFn() = default;
    explicit DependNodeFn(const Node& node, Status* status = nullptr);
    Status setObject(const Node& node);
    Node object() const { return node_; }
    String name() const;
    String typeName() const;
    // The plug of an attribute by name ("color", "translateX", "ignoredLights"); null when missing.
    Plug findPlug(const String& attribute, Status* status = nullptr) const;
    bool hasAttribute(const String& attribute) const;

  protected:
    Node node_;
};

class DagNodeFn : public DependNodeFn {
  public:
    DagNodeFn() = default;
    explicit DagNodeFn(const Node& node, Status* status = nullptr);
    explicit DagNodeFn(const DagPath& path, Status* status = nullptr);
    Status setObject(const Node& node);
    Status setObject(const DagPath& path);
    // Every DAG path of the node in the fixed instance order: the paths through the first parent
    // (in that parent's own order), then through the second, and so on.
    Status getAllPaths(DagPathArray& paths) const;
    unsigned instanceCount() const;
    unsigned parentCount() const;
    Node parent(unsigned index) const;
    unsigned childCount() const;
    Node child(unsigned index) const;
    Status getPath(DagPath& path) const;  // the attached path, or the node's first path

  protected:
    DagPath path_;
};

class SetFn : public DependNodeFn {
  public:
    explicit SetFn(const Node& node, Status* status = nullptr);
    SetRestriction restriction() const;
};

class TransformFn : public DagNodeFn {
  public:
    explicit TransformFn(const Node& node, Status* status = nullptr);
    explicit TransformFn(const DagPath& path, Status* status = nullptr);
    // The node's local transformation at the current time.
    TransformationMatrix transformation() const;
};

enum class FilmFit { Fill = 0, Horizontal = 1, Vertical = 2, Overscan = 3 };

class CameraFn : public DagNodeFn {
  public:
    explicit CameraFn(const DagPath& path, Status* status = nullptr);
    explicit CameraFn(const Node& node, Status* status = nullptr);
    double shutterAngle() const;  // radians
    bool isMotionBlur() const;
    bool isClippingPlanes() const;
    double nearClippingPlane() const;
    double farClippingPlane() const;
    bool isOrtho() const;
    double orthoWidth() const;
    // 2 atan(cameraScale * horizontalFilmAperture / (2 * focalLength * 0.03937)), radians.
    double horizontalFieldOfView() const;
    double verticalFieldOfView() const;
    // The film-fit code as stored (normally 0 to 3).
    int filmFit() const;
    double horizontalFilmAperture() const;  // inches
    double verticalFilmAperture() const;    // inches
    // Film aspect: horizontalFilmAperture / verticalFilmAperture.
    double aspectRatio() const;
    double focalLength() const;  // millimetres
    double cameraScale() const;
};

class NurbsCurveFn : public DependNodeFn {
  public:
    explicit NurbsCurveFn(const Node& node, Status* status = nullptr);
    int degree() const;
    int numCVs() const;
    int numKnots() const;  // numCVs + degree - 1
    // Control point i: Cartesian x, y, z and weight w (for a curve in a surface's parameter space,
    // x is u and y is v).
    Status getCV(int index, Point& point, Space space = Space::Object) const;
    Status getCVs(PointArray& points, Space space = Space::Object) const;
    Status getKnots(DoubleArray& knots) const;
    Status getKnotDomain(double& start, double& end) const;
};

class NurbsSurfaceFn : public DagNodeFn {
  public:
    explicit NurbsSurfaceFn(const Node& node, Status* status = nullptr);
    explicit NurbsSurfaceFn(const DagPath& path, Status* status = nullptr);
    int degreeU() const;
    int degreeV() const;
    int numCVsInU() const;
    int numCVsInV() const;
    // numCVs + degree - 1 knots per direction.
    Status getKnotsInU(DoubleArray& knots) const;
    Status getKnotsInV(DoubleArray& knots) const;
    Status getKnotDomain(double& startU, double& endU, double& startV, double& endV) const;
    // Control point (u, v), Cartesian with its weight.
    Status getCV(int u, int v, Point& point, Space space = Space::Object) const;
    bool isTrimmedSurface() const;
    unsigned numRegions() const;
    unsigned numBoundaries(unsigned region) const;
    unsigned numEdges(unsigned region, unsigned boundary) const;
    // The curves of one edge of a trim boundary. With paramEdge true they are 2D curves in the
    // surface's parameter space (the only form this host keeps); each is a NurbsCurve node.
    NodeArray edge(unsigned region, unsigned boundary, unsigned edge, bool paramEdge,
                   Status* status = nullptr) const;
};

// Walks the control points of a surface row by row. With useURows false a row holds the points of
// one U index with V increasing, and rows go by increasing U; with true the other way round.
class SurfaceCVIterator {
  public:
    SurfaceCVIterator(const Node& surface, bool useURows = false, Status* status = nullptr);
    bool isDone() const;
    bool isRowDone() const;
    Status next();
    Status nextRow();
    Point position(Space space = Space::Object) const;
    Status getIndex(int& u, int& v) const;
    Status reset();

  private:
    Node surface_;
    bool useURows_;
    int row_ = 0, column_ = 0, rows_ = 0, columns_ = 0;
    const Point* points_ = nullptr;
    int numV_ = 0;
};

class MeshFn : public DagNodeFn {
  public:
    explicit MeshFn(const Node& node, Status* status = nullptr);
    explicit MeshFn(const DagPath& path, Status* status = nullptr);
    int numVertices() const;
    int numPolygons() const;
    int numFaceVertices() const;  // corners of all polygons
    int numNormals() const;
    int numUVs() const;
    Status getPoints(PointArray& points, Space space = Space::Object) const;
    Status getNormals(FloatVectorArray& normals, Space space = Space::Object) const;
    Status getUVs(FloatArray& u, FloatArray& v) const;
    // Direct read-only views of the evaluated data at the current time (valid until the time or
    // the scene changes).
    const PointArray& points() const;
    const FloatVectorArray& normals() const;
    const IntArray& polygonCounts() const;
    const IntArray& polygonConnects() const;  // position index of every corner
    const IntArray& normalIds() const;        // normal index of every corner
    const FloatArray& uValues() const;
    const FloatArray& vValues() const;
    const IntArray& uvIds() const;  // UV index of every corner; empty without UVs
};

// Walks a mesh's polygons in order. Corner indices are local to the polygon (0 .. count-1).
class MeshPolygonIterator {
  public:
    explicit MeshPolygonIterator(const Node& mesh, Status* status = nullptr);
    bool isDone() const { return index_ >= count_; }
    Status next();
    Status reset();
    int index() const { return index_; }
    int polygonVertexCount() const;
    int vertexIndex(int corner) const;
    int normalIndex(int corner) const;
    // Failure (and uvIndex unchanged) when the mesh has no UVs.
    Status getUVIndex(int corner, int& uvIndex) const;
    Point point(int corner, Space space = Space::Object) const;

  private:
    Node mesh_;
    int index_ = 0;
    int count_ = 0;
    int firstCorner_ = 0;
    // The mesh's evaluated arrays, taken at construction or reset.
    const IntArray* counts_ = nullptr;
    const IntArray* connects_ = nullptr;
    const IntArray* normalIds_ = nullptr;
    const IntArray* uvIds_ = nullptr;
    const PointArray* points_ = nullptr;
};

class LightFn : public DagNodeFn {
  public:
    explicit LightFn(const DagPath& path, Status* status = nullptr);
    explicit LightFn(const Node& node, Status* status = nullptr);
    Color color() const;
    float intensity() const;
};

class SpotLightFn : public LightFn {
  public:
    explicit SpotLightFn(const DagPath& path, Status* status = nullptr);
    explicit SpotLightFn(const Node& node, Status* status = nullptr);
    double coneAngle() const;      // radians, full angle
    double penumbraAngle() const;  // radians
    double dropOff() const;
};

class LambertShaderFn : public DependNodeFn {
  public:
    explicit LambertShaderFn(const Node& node, Status* status = nullptr);
    Color color() const;
};
class BlinnShaderFn : public LambertShaderFn {
  public:
    explicit BlinnShaderFn(const Node& node, Status* status = nullptr);
};
class PhongShaderFn : public LambertShaderFn {
  public:
    explicit PhongShaderFn(const Node& node, Status* status = nullptr);
};

}  // namespace orvane
