// Function sets: typed views of nodes and DAG paths, and the surface and polygon iterators.
#include <cmath>

#include "host/internal/scene_impl.h"

namespace orvane {

namespace {

// Gives plug-ins typed views of nodes and DAG paths, and iterators over surface control points and
// mesh polygons. Constructors check the node's kind, attach to it and report through attachStatus;
// a view that failed to attach holds a null node, and its readers then give fallback values or
// Failure. Attributes are read through the evaluation functions, so values are those of the
// scene's current time. The iterators keep pointers into the node's arrays, taken in reset(), and
// need a new reset() after those arrays change. Smooth normals are computed when a mesh has none
// of its own and are cached on the node.
constexpr double Pi = 3.14159265358979323846;
constexpr double DegreesToRadians = Pi / 180.0;
// Film apertures are in inches and focal lengths in millimetres; the field of view formulas need
// both in one unit.
constexpr double InchesPerMillimetre = 0.03937;

// Callers may pass no status pointer; the result is returned as well.
Status attachStatus(bool ok, Status* status) {
    Status s = ok ? Status::Success : Status::Failure;
    if (status) *status = s;
    return s;
}

NodeData* data(const Node& node) { return dataOf(node); }

// Builds every path to take the first, so its cost grows with the number of instances. The result
// is empty both for a detached node and for the world, whose one path has no nodes, so callers
// must tell those two apart.
std::vector<NodeData*> firstPath(NodeData* node) {
    std::vector<std::vector<NodeData*>> paths;
    allPaths(node, paths);
    if (paths.empty()) return {};
    return std::move(paths.front());
}

}  // namespace

DependNodeFn::DependNodeFn(const Node& node, Status* status) {
    attachStatus(ok(setObject(node)), status);
}

Status DependNodeFn::setObject(const Node& node) {
    // A failed attach clears the old node, so the view cannot go on reading the node it had
    // before.
    if (node.isNull()) {
        node_ = Node();
        return Status::Failure;
    }
    node_ = node;
    return Status::Success;
}

String DependNodeFn::name() const { return node_.isNull() ? String() : String(data(node_)->name); }

String DependNodeFn::typeName() const {
    return node_.isNull() ? String() : String(data(node_)->type->name);
}

Plug DependNodeFn::findPlug(const String& attribute, Status* status) const {
    NodeData* n = data(node_);
    int element = -1;
    AttributeData* a = nullptr;
    // A plain name gives a plug to the whole attribute, with element -1. A name such as "cvs[3]"
    // is split into the attribute and element 3.
    if (n && attribute.index('[') < 0) {
        a = n->findAttribute(attribute.str());
    } else if (std::string name; n && splitElement(attribute.str(), name, element)) {
        a = n->findAttribute(name);
        // An index is refused on an attribute that is not an array. Whether the element has been
        // stored is not checked here; evaluation decides that.
        if (a && element >= 0 && !a->isArray) a = nullptr;
    }
    attachStatus(a != nullptr, status);
    return a ? plugOf(n, a, element) : Plug();
}

bool DependNodeFn::hasAttribute(const String& attribute) const {
    NodeData* n = data(node_);
    return n && n->findAttribute(attribute.str()) != nullptr;
}

DagNodeFn::DagNodeFn(const Node& node, Status* status) {
    attachStatus(ok(setObject(node)), status);
}

DagNodeFn::DagNodeFn(const DagPath& path, Status* status) {
    attachStatus(ok(setObject(path)), status);
}

Status DagNodeFn::setObject(const Node& node) {
    // Attaching by node forgets any earlier path, so getPath falls back to the node's first path
    // instead of one that belongs to another node.
    path_ = DagPath();
    if (!node.hasFn(Fn::DagNode)) {
        node_ = Node();
        return Status::Failure;
    }
    node_ = node;
    return Status::Success;
}

Status DagNodeFn::setObject(const DagPath& path) {
    // Both members are cleared together, as getPath prefers path_ and would otherwise return a
    // stale one.
    if (!path.isValid()) {
        node_ = Node();
        path_ = DagPath();
        return Status::Failure;
    }
    path_ = path;
    node_ = path.node();
    return Status::Success;
}

Status DagNodeFn::getAllPaths(DagPathArray& paths) const {
    paths.clear();
    if (node_.isNull()) return Status::Failure;
    std::vector<std::vector<NodeData*>> all;
    allPaths(data(node_), all);
    paths.reserve(all.size());
    // The order of allPaths is kept, so an index in this list is the path's instance number.
    for (auto& p : all) paths.push_back(pathOf(std::move(p)));
    return Status::Success;
}

unsigned DagNodeFn::instanceCount() const {
    // Comes from the cached path offsets, without building the paths as getAllPaths does.
    return node_.isNull() ? 0 : static_cast<unsigned>(pathCount(data(node_)));
}

unsigned DagNodeFn::parentCount() const {
    return node_.isNull() ? 0 : static_cast<unsigned>(data(node_)->parents.size());
}

Node DagNodeFn::parent(unsigned index) const {
    // An index past the end gives a null node, so a loop may test either the count or the result.
    if (node_.isNull() || index >= data(node_)->parents.size()) return Node();
    return nodeOf(data(node_)->parents[index]);
}

unsigned DagNodeFn::childCount() const {
    return node_.isNull() ? 0 : static_cast<unsigned>(data(node_)->children.size());
}

Node DagNodeFn::child(unsigned index) const {
    if (node_.isNull() || index >= data(node_)->children.size()) return Node();
    return nodeOf(data(node_)->children[index]);
}

Status DagNodeFn::getPath(DagPath& path) const {
    // A view made from a path returns exactly that instance; one made from a node has to choose,
    // and takes the first path.
    if (path_.isValid()) {
        path = path_;
        return Status::Success;
    }
    if (node_.isNull()) return Status::Failure;
    // Handled before firstPath, which returns an empty list for the world and would make it look
    // detached.
    if (node_.apiType() == Fn::World) {
        path = DagPath::root();
        return Status::Success;
    }
    std::vector<NodeData*> first = firstPath(data(node_));
    if (first.empty()) return Status::Failure;
    path = pathOf(std::move(first));
    return Status::Success;
}

SetFn::SetFn(const Node& node, Status* status) {
    // A node of another kind is never stored, so node_ stays null and the status reports Failure.
    if (node.hasFn(Fn::Set)) node_ = node;
    attachStatus(!node_.isNull(), status);
}

SetRestriction SetFn::restriction() const {
    return node_.hasFn(Fn::ShadingGroup) ? SetRestriction::RenderableOnly : SetRestriction::None;
}

TransformFn::TransformFn(const Node& node, Status* status) {
    // The kind is tested first, so on a mismatch setObject is not called and the view stays empty.
    attachStatus(node.hasFn(Fn::Transform) && ok(setObject(node)), status);
}

TransformFn::TransformFn(const DagPath& path, Status* status) {
    attachStatus(path.hasFn(Fn::Transform) && ok(setObject(path)), status);
}

TransformationMatrix TransformFn::transformation() const {
    // Covers this node's own transform alone, without those of its parents.
    return TransformationMatrix(localMatrix(data(node_)));
}

// Function sets of one kind attach only to nodes of that kind.
#define ORVANE_DAG_FN_CONSTRUCTORS(Class, Base, kind)                                    \
    Class::Class(const Node& node, Status* status) {                                     \
        attachStatus(node.hasFn(kind) && ok(setObject(node)), status);                   \
        if (!node.hasFn(kind)) node_ = Node();                                           \
    }                                                                                    \
    Class::Class(const DagPath& path, Status* status) {                                  \
        attachStatus(path.isValid() && path.hasFn(kind) && ok(setObject(path)), status); \
        if (!path.isValid() || !path.hasFn(kind)) {                                      \
            node_ = Node();                                                              \
            path_ = DagPath();                                                           \
        }                                                                                \
    }

// Each line defines a constructor from a node and one from a path. The kind test comes before
// setObject in the && chain, and a mismatch clears what the view holds, so later reads give
// fallbacks rather than values of an unrelated node.
ORVANE_DAG_FN_CONSTRUCTORS(CameraFn, DagNodeFn, Fn::Camera)
ORVANE_DAG_FN_CONSTRUCTORS(NurbsSurfaceFn, DagNodeFn, Fn::NurbsSurface)
ORVANE_DAG_FN_CONSTRUCTORS(MeshFn, DagNodeFn, Fn::Mesh)
ORVANE_DAG_FN_CONSTRUCTORS(LightFn, DagNodeFn, Fn::Light)
#undef ORVANE_DAG_FN_CONSTRUCTORS

double CameraFn::shutterAngle() const {
    // The attribute is in degrees and the result in radians: 180 gives Pi.
    return readDouble(data(node_), "shutterAngle", 0.0) * DegreesToRadians;
}
bool CameraFn::isMotionBlur() const { return readBool(data(node_), "motionBlur", false); }
bool CameraFn::isClippingPlanes() const { return readBool(data(node_), "clippingPlanes", false); }
double CameraFn::nearClippingPlane() const { return readDouble(data(node_), "nearClipPlane", 0.0); }
double CameraFn::farClippingPlane() const { return readDouble(data(node_), "farClipPlane", 0.0); }
bool CameraFn::isOrtho() const { return readBool(data(node_), "orthographic", false); }
double CameraFn::orthoWidth() const { return readDouble(data(node_), "orthographicWidth", 0.0); }

double CameraFn::horizontalFieldOfView() const {
    // Twice the angle whose tangent is half the scaled aperture over the focal length in inches. A
    // scale of 1, an aperture of 1 inch and a focal length of 25.4 mm give 2 * atan(0.5), about
    // 0.927 radians or 53 degrees. The focal length must not be 0.
    return 2.0 * std::atan(cameraScale() * horizontalFilmAperture() /
                           (2.0 * focalLength() * InchesPerMillimetre));
}

double CameraFn::verticalFieldOfView() const {
    return 2.0 * std::atan(cameraScale() * verticalFilmAperture() /
                           (2.0 * focalLength() * InchesPerMillimetre));
}

int CameraFn::filmFit() const { return readInt(data(node_), "filmFit", 0); }
double CameraFn::horizontalFilmAperture() const {
    return readDouble(data(node_), "horizontalFilmAperture", 0.0);
}
double CameraFn::verticalFilmAperture() const {
    return readDouble(data(node_), "verticalFilmAperture", 0.0);
}
// Width over height of the film, so the vertical aperture must not be 0.
double CameraFn::aspectRatio() const { return horizontalFilmAperture() / verticalFilmAperture(); }
double CameraFn::focalLength() const { return readDouble(data(node_), "focalLength", 0.0); }
double CameraFn::cameraScale() const { return readDouble(data(node_), "cameraScale", 0.0); }

NurbsCurveFn::NurbsCurveFn(const Node& node, Status* status) {
    // The kind is tested by hand here because curves are attached by node alone, without a path.
    if (node.hasFn(Fn::NurbsCurve)) node_ = node;
    attachStatus(!node_.isNull(), status);
}

int NurbsCurveFn::degree() const { return readInt(data(node_), "degree", 0); }
int NurbsCurveFn::numCVs() const { return static_cast<int>(readPoints(data(node_), "cvs").size()); }
int NurbsCurveFn::numKnots() const {
    return static_cast<int>(readDoubles(data(node_), "knots").size());
}

// The space argument is unnamed and has no effect: points come back in the coordinates they are
// stored in. The same holds for getCVs.
Status NurbsCurveFn::getCV(int index, Point& point, Space) const {
    const PointArray& cvs = readPoints(data(node_), "cvs");
    if (index < 0 || static_cast<size_t>(index) >= cvs.size()) return Status::Failure;
    point = cvs[static_cast<size_t>(index)];
    return Status::Success;
}

Status NurbsCurveFn::getCVs(PointArray& points, Space) const {
    // A null node is a failure, but a curve without control points succeeds with an empty array.
    if (node_.isNull()) return Status::Failure;
    points = readPoints(data(node_), "cvs");
    return Status::Success;
}

Status NurbsCurveFn::getKnots(DoubleArray& knots) const {
    if (node_.isNull()) return Status::Failure;
    knots = readDoubles(data(node_), "knots");
    return Status::Success;
}

Status NurbsCurveFn::getKnotDomain(double& start, double& end) const {
    const DoubleArray& knots = readDoubles(data(node_), "knots");
    const int d = degree(), n = numCVs();
    // The curve needs more control points than its degree, and a knot at index n - 1. With these
    // checks both lookups below stay inside the array.
    if (d < 1 || n <= d || static_cast<size_t>(n) > knots.size()) return Status::Failure;
    // The knot vector carries no extra knot at either end, so the domain runs from knot d - 1 to
    // knot n - 1. A cubic with 4 points and knots {0, 0, 0, 1, 1, 1} reads indices 2 and 3, which
    // gives 0 to 1.
    start = knots[static_cast<size_t>(d - 1)];
    end = knots[static_cast<size_t>(n - 1)];
    return Status::Success;
}

int NurbsSurfaceFn::degreeU() const { return readInt(data(node_), "degreeU", 0); }
int NurbsSurfaceFn::degreeV() const { return readInt(data(node_), "degreeV", 0); }
int NurbsSurfaceFn::numCVsInU() const { return readInt(data(node_), "cvCountU", 0); }
int NurbsSurfaceFn::numCVsInV() const { return readInt(data(node_), "cvCountV", 0); }

Status NurbsSurfaceFn::getKnotsInU(DoubleArray& knots) const {
    if (node_.isNull()) return Status::Failure;
    knots = readDoubles(data(node_), "knotsU");
    return Status::Success;
}

Status NurbsSurfaceFn::getKnotsInV(DoubleArray& knots) const {
    if (node_.isNull()) return Status::Failure;
    knots = readDoubles(data(node_), "knotsV");
    return Status::Success;
}

Status NurbsSurfaceFn::getKnotDomain(double& startU, double& endU, double& startV,
                                     double& endV) const {
    const DoubleArray& ku = readDoubles(data(node_), "knotsU");
    const DoubleArray& kv = readDoubles(data(node_), "knotsV");
    const int du = degreeU(), dv = degreeV(), nu = numCVsInU(), nv = numCVsInV();
    // The same conditions as for a curve, in both directions. Nothing is written to the outputs
    // unless U and V both pass.
    if (du < 1 || dv < 1 || nu <= du || nv <= dv || static_cast<size_t>(nu) > ku.size() ||
        static_cast<size_t>(nv) > kv.size())
        return Status::Failure;
    startU = ku[static_cast<size_t>(du - 1)];
    endU = ku[static_cast<size_t>(nu - 1)];
    startV = kv[static_cast<size_t>(dv - 1)];
    endV = kv[static_cast<size_t>(nv - 1)];
    return Status::Success;
}

Status NurbsSurfaceFn::getCV(int u, int v, Point& point, Space) const {
    const PointArray& cvs = readPoints(data(node_), "cvs");
    const int nu = numCVsInU(), nv = numCVsInV();
    if (u < 0 || v < 0 || u >= nu || v >= nv) return Status::Failure;
    // Control points are stored with V running fastest: with 4 points in V, the point u = 2, v = 1
    // is at 2 * 4 + 1 = 9.
    const size_t index = static_cast<size_t>(u) * static_cast<size_t>(nv) + static_cast<size_t>(v);
    // The counts and the points are separate attributes and may disagree, so the index is checked
    // against the real array too.
    if (index >= cvs.size()) return Status::Failure;
    point = cvs[index];
    return Status::Success;
}

namespace {
// Null for a null node, for one without extra data and for a surface without trims, so the callers
// need a single test.
const TrimCurves* trimsOf(const Node& node) {
    NodeData* n = dataOf(node);
    return n && n->extra ? n->extra->trims.get() : nullptr;
}
}  // namespace

bool NurbsSurfaceFn::isTrimmedSurface() const { return numRegions() > 0; }

unsigned NurbsSurfaceFn::numRegions() const {
    const TrimCurves* t = trimsOf(node_);
    // The trims nest as regions, their boundaries, the edges of a boundary and the curves of an
    // edge; the methods below go one level deeper each.
    return t ? static_cast<unsigned>(t->nodes.size()) : 0;
}

unsigned NurbsSurfaceFn::numBoundaries(unsigned region) const {
    const TrimCurves* t = trimsOf(node_);
    // The region is checked before it is used as an index, so any number may be asked for; a
    // missing region has 0 boundaries.
    if (!t || region >= t->nodes.size()) return 0;
    return static_cast<unsigned>(t->nodes[region].size());
}

unsigned NurbsSurfaceFn::numEdges(unsigned region, unsigned boundary) const {
    const TrimCurves* t = trimsOf(node_);
    if (!t || region >= t->nodes.size() || boundary >= t->nodes[region].size()) return 0;
    return static_cast<unsigned>(t->nodes[region][boundary].size());
}

NodeArray NurbsSurfaceFn::edge(unsigned region, unsigned boundary, unsigned edgeIndex,
                               bool paramEdge, Status* status) const {
    NodeArray curves;
    const TrimCurves* t = trimsOf(node_);
    // Only curves in the surface's parameter space are available here, so asking with paramEdge
    // false fails. The tests run from the outer level inwards because each one indexes with the
    // number checked before it.
    if (!paramEdge || !t || region >= t->nodes.size() || boundary >= t->nodes[region].size() ||
        edgeIndex >= t->nodes[region][boundary].size()) {
        attachStatus(false, status);
        return curves;
    }
    // One edge may consist of several curves, returned in their stored order.
    for (NodeData* c : t->nodes[region][boundary][edgeIndex]) curves.push_back(nodeOf(c));
    attachStatus(true, status);
    return curves;
}

SurfaceCVIterator::SurfaceCVIterator(const Node& surface, bool useURows, Status* status)
    : surface_(surface), useURows_(useURows) {
    attachStatus(ok(reset()), status);
}

// The whole walk ends with the last row, while isRowDone also ends at the last column. The
// expected loop is next() until isRowDone(), then nextRow(), until isDone().
bool SurfaceCVIterator::isDone() const { return row_ >= rows_; }
bool SurfaceCVIterator::isRowDone() const { return row_ >= rows_ || column_ >= columns_; }

Status SurfaceCVIterator::next() {
    // Stops at the end of the row and does not wrap; only nextRow starts another.
    if (isRowDone()) return Status::Failure;
    ++column_;
    return Status::Success;
}

Status SurfaceCVIterator::nextRow() {
    // May be called before a row is finished; the rest of that row is then skipped.
    if (isDone()) return Status::Failure;
    ++row_;
    column_ = 0;
    return Status::Success;
}

Status SurfaceCVIterator::getIndex(int& u, int& v) const {
    if (isRowDone()) return Status::Failure;
    // With U rows the column counts along U and the row along V; otherwise it is the other way
    // round.
    u = useURows_ ? column_ : row_;
    v = useURows_ ? row_ : column_;
    return Status::Success;
}

Point SurfaceCVIterator::position(Space) const {
    int u = 0, v = 0;
    if (!points_ || !ok(getIndex(u, v))) return Point();
    // The storage order does not depend on the direction of the walk, so the index is built from u
    // and v and the V count, not from row and column.
    return points_[static_cast<size_t>(u) * static_cast<size_t>(numV_) + static_cast<size_t>(v)];
}

Status SurfaceCVIterator::reset() {
    // Cleared before any check, so that a failed reset leaves an iterator that is done at once and
    // has no stale pointer.
    row_ = column_ = rows_ = columns_ = 0;
    points_ = nullptr;
    numV_ = 0;
    NodeData* n = dataOf(surface_);
    if (!n || n->type->fn != Fn::NurbsSurface) return Status::Failure;
    const int nu = readInt(n, "cvCountU", 0), nv = readInt(n, "cvCountV", 0);
    const PointArray& cvs = readPoints(n, "cvs");
    // Counts that the control points don't cover would read past them: walk nothing then.
    if (nu < 0 || nv < 0 || static_cast<size_t>(nu) * static_cast<size_t>(nv) > cvs.size())
        return Status::Failure;
    // Borrowed from the node's array rather than copied, so the walk is valid only while that
    // array is left alone.
    points_ = cvs.data();
    numV_ = nv;
    // 3 points in U by 4 in V make 4 rows of 3 with U rows, and 3 rows of 4 without.
    rows_ = useURows_ ? nv : nu;
    columns_ = useURows_ ? nu : nv;
    return Status::Success;
}

namespace {

// Smooth normals: the area-weighted normals of the polygons around each position.
void computeSmoothNormals(const PointArray& points, const IntArray& counts,
                          const IntArray& connects, FloatVectorArray& normals) {
    std::vector<Vector> sums(points.size());
    size_t corner = 0;
    for (int count : counts) {
        // A bad count ends the loop because it leaves the start of every later polygon unknown.
        // The sums gathered so far are kept.
        if (count < 0 || corner + static_cast<size_t>(count) > connects.size()) break;
        Vector n;
        for (int k = 0; k < count; ++k) {
            const int a = connects[corner + static_cast<size_t>(k)];
            // The remainder joins the last corner back to the first, closing the polygon.
            const int b = connects[corner + static_cast<size_t>((k + 1) % count)];
            if (a < 0 || b < 0 || static_cast<size_t>(a) >= points.size() ||
                static_cast<size_t>(b) >= points.size())
                continue;
            const Point& p = points[static_cast<size_t>(a)];
            const Point& q = points[static_cast<size_t>(b)];
            // Newell's method: summing over the edges gives a vector along the polygon's normal
            // with twice its area as length, also for polygons that are not quite flat. The unit
            // square (0,0), (1,0), (1,1), (0,1) in the XY plane gives z = 2.
            n.x += (p.y - q.y) * (p.z + q.z);
            n.y += (p.z - q.z) * (p.x + q.x);
            n.z += (p.x - q.x) * (p.y + q.y);
        }
        for (int k = 0; k < count; ++k) {
            const int a = connects[corner + static_cast<size_t>(k)];
            if (a < 0 || static_cast<size_t>(a) >= points.size()) continue;
            // The polygon's vector is added without normalizing, which is what gives larger
            // polygons more weight.
            Vector& s = sums[static_cast<size_t>(a)];
            s.x += n.x;
            s.y += n.y;
            s.z += n.z;
        }
        corner += static_cast<size_t>(count);
    }
    normals.resize(points.size());
    for (size_t i = 0; i < sums.size(); ++i) {
        const Vector& s = sums[i];
        const double length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        // Positions that no polygon uses, or whose polygons cancel out, have length 0 and get a
        // default vector instead of a division by zero.
        normals[i] = length > 0 ? FloatVector{static_cast<float>(s.x / length),
                                              static_cast<float>(s.y / length),
                                              static_cast<float>(s.z / length)}
                                : FloatVector{};
    }
}

}  // namespace

int MeshFn::numVertices() const { return static_cast<int>(points().size()); }
int MeshFn::numPolygons() const { return static_cast<int>(polygonCounts().size()); }
int MeshFn::numFaceVertices() const { return static_cast<int>(polygonConnects().size()); }
int MeshFn::numNormals() const { return static_cast<int>(normals().size()); }
int MeshFn::numUVs() const { return static_cast<int>(uValues().size()); }

Status MeshFn::getPoints(PointArray& points, Space space) const {
    if (node_.isNull()) return Status::Failure;
    // The parameter hides the method of the same name, hence this->.
    points = this->points();
    if (space == Space::World) {
        DagPath path;
        // World space depends on the instance: the attached path is used, or the node's first path
        // when the view was made from a node. A detached mesh has none and fails.
        if (!ok(getPath(path))) return Status::Failure;
        const Matrix m = path.inclusiveMatrix();
        for (Point& p : points) {
            // w is carried over unchanged and takes no part in the transformation.
            const Vector w = transformPoint({p.x, p.y, p.z}, m);
            p = {w.x, w.y, w.z, p.w};
        }
    }
    return Status::Success;
}

Status MeshFn::getNormals(FloatVectorArray& normals, Space space) const {
    if (node_.isNull()) return Status::Failure;
    normals = this->normals();
    if (space == Space::World) {
        DagPath path;
        if (!ok(getPath(path))) return Status::Failure;
        // Normals go through the inverse transpose so that they stay normal to the surface.
        const Matrix m = path.inclusiveMatrix().inverse().transpose();
        for (FloatVector& n : normals) {
            Vector d{n.x, n.y, n.z};
            d = {d.x * m(0, 0) + d.y * m(0, 1) + d.z * m(0, 2),
                 d.x * m(1, 0) + d.y * m(1, 1) + d.z * m(1, 2),
                 d.x * m(2, 0) + d.y * m(2, 1) + d.z * m(2, 2)};
            const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // Scaling changes a normal's length, so it is brought back to 1; a zero vector stays
            // as it is.
            if (length > 0) d = {d.x / length, d.y / length, d.z / length};
            n = {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)};
        }
    }
    return Status::Success;
}

Status MeshFn::getUVs(FloatArray& u, FloatArray& v) const {
    if (node_.isNull()) return Status::Failure;
    u = uValues();
    v = vValues();
    return Status::Success;
}

const PointArray& MeshFn::points() const { return readPoints(data(node_), "points"); }

const FloatVectorArray& MeshFn::normals() const {
    NodeData* n = data(node_);
    const FloatVectorArray& given = readVectors(n, "normals");
    // Normals stored on the mesh win. A null node also returns here, with the shared empty array.
    if (!given.empty() || !n) return given;
    NodeExtra& extra = n->ensureExtra();
    // A mesh that does not depend on time keeps its normals until the next edit; a time-dependent
    // one gets new ones for each evaluation. The method is const, but it writes this cache on the
    // node.
    const std::uint64_t stamp = n->timeDependent ? n->scene->evalStamp : n->scene->editStamp;
    if (extra.normalsStamp != stamp) {
        computeSmoothNormals(points(), polygonCounts(), polygonConnects(), extra.smoothNormals);
        extra.normalsStamp = stamp;
    }
    return extra.smoothNormals;
}

const IntArray& MeshFn::polygonCounts() const { return readInts(data(node_), "polygonCounts"); }
const IntArray& MeshFn::polygonConnects() const { return readInts(data(node_), "polygonConnects"); }

const IntArray& MeshFn::normalIds() const {
    const IntArray& ids = readInts(data(node_), "normalIds");
    // Without normal indices the normals are per position.
    return ids.empty() ? polygonConnects() : ids;
}

const FloatArray& MeshFn::uValues() const { return readFloats(data(node_), "uValues"); }
const FloatArray& MeshFn::vValues() const { return readFloats(data(node_), "vValues"); }
const IntArray& MeshFn::uvIds() const { return readInts(data(node_), "uvIds"); }

MeshPolygonIterator::MeshPolygonIterator(const Node& mesh, Status* status) : mesh_(mesh) {
    attachStatus(ok(reset()), status);
}

Status MeshPolygonIterator::reset() {
    index_ = 0;
    firstCorner_ = 0;
    count_ = 0;
    NodeData* n = dataOf(mesh_);
    if (!n || n->type->fn != Fn::Mesh) return Status::Failure;
    // This view may go out of scope after reset: the references it returns lead to the node's
    // arrays or to shared empty ones, not to the view itself.
    MeshFn mesh(mesh_);
    counts_ = &mesh.polygonCounts();
    connects_ = &mesh.polygonConnects();
    normalIds_ = &mesh.normalIds();
    uvIds_ = &mesh.uvIds();
    points_ = &mesh.points();
    count_ = static_cast<int>(counts_->size());
    return Status::Success;
}

Status MeshPolygonIterator::next() {
    if (isDone()) return Status::Failure;
    // The corners of all polygons lie in one list, so each polygon starts where the previous one
    // ends. Counts {4, 3} give starts 0 and 4. This uses the count at the old index, so it has to
    // come before the increment.
    firstCorner_ += (*counts_)[static_cast<size_t>(index_)];
    ++index_;
    return Status::Success;
}

int MeshPolygonIterator::polygonVertexCount() const {
    return isDone() ? 0 : (*counts_)[static_cast<size_t>(index_)];
}

namespace {
int cornerValue(const IntArray* values, int firstCorner, int corner, int count) {
    // -1 stands for no value: a missing array or a corner outside the polygon.
    if (!values || corner < 0 || corner >= count) return -1;
    // Added in 64 bits so that the sum cannot overflow an int. The index arrays may be shorter
    // than the counts claim, hence the check against their size as well.
    const long long at = static_cast<long long>(firstCorner) + corner;
    if (at < 0 || static_cast<size_t>(at) >= values->size()) return -1;
    return (*values)[static_cast<size_t>(at)];
}
}  // namespace

int MeshPolygonIterator::vertexIndex(int corner) const {
    return cornerValue(connects_, firstCorner_, corner, polygonVertexCount());
}

int MeshPolygonIterator::normalIndex(int corner) const {
    return cornerValue(normalIds_, firstCorner_, corner, polygonVertexCount());
}

Status MeshPolygonIterator::getUVIndex(int corner, int& uvIndex) const {
    // A mesh without UV indices fails for every corner. A negative index stored for a corner also
    // counts as having no UV, and uvIndex is then left untouched.
    if (!uvIds_ || uvIds_->empty()) return Status::Failure;
    const int value = cornerValue(uvIds_, firstCorner_, corner, polygonVertexCount());
    if (value < 0) return Status::Failure;
    uvIndex = value;
    return Status::Success;
}

Point MeshPolygonIterator::point(int corner, Space) const {
    const int v = vertexIndex(corner);
    // Covers both a corner that does not exist and an index beyond the points; either gives a
    // default Point. The space argument is ignored, so the point is in stored coordinates.
    if (v < 0 || !points_ || static_cast<size_t>(v) >= points_->size()) return Point();
    return (*points_)[static_cast<size_t>(v)];
}

Color LightFn::color() const {
    const Double3 c = readDouble3(data(node_), "color", {0, 0, 0});
    // The attribute has three components; the fourth is set to 1. A missing colour reads as black.
    return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), 1.0f};
}

float LightFn::intensity() const {
    return static_cast<float>(readDouble(data(node_), "intensity", 0.0));
}

SpotLightFn::SpotLightFn(const DagPath& path, Status* status) : LightFn(path, status) {
    // LightFn has already attached to any light and set the status, so a light of another kind
    // must be detached and the status overwritten with Failure.
    if (!path.hasFn(Fn::SpotLight)) {
        node_ = Node();
        path_ = DagPath();
        attachStatus(false, status);
    }
}

SpotLightFn::SpotLightFn(const Node& node, Status* status) : LightFn(node, status) {
    if (!node.hasFn(Fn::SpotLight)) {
        node_ = Node();
        attachStatus(false, status);
    }
}

double SpotLightFn::coneAngle() const {
    // Degrees on the node, radians for the caller, as with the penumbra angle below.
    return readDouble(data(node_), "coneAngle", 0.0) * DegreesToRadians;
}
double SpotLightFn::penumbraAngle() const {
    return readDouble(data(node_), "penumbraAngle", 0.0) * DegreesToRadians;
}
double SpotLightFn::dropOff() const { return readDouble(data(node_), "dropoff", 0.0); }

LambertShaderFn::LambertShaderFn(const Node& node, Status* status) {
    // Accepts whatever node reports the Lambert kind. The Blinn and Phong views build on this
    // constructor, so their nodes have to report Lambert as well as their own kind.
    if (node.hasFn(Fn::Lambert)) node_ = node;
    attachStatus(!node_.isNull(), status);
}

Color LambertShaderFn::color() const {
    const Double3 c = readDouble3(data(node_), "color", {0, 0, 0});
    return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), 1.0f};
}

BlinnShaderFn::BlinnShaderFn(const Node& node, Status* status) : LambertShaderFn(node, status) {
    // The base accepts other Lambert kinds too; this narrows it and replaces the Success it may
    // have reported.
    if (!node.hasFn(Fn::Blinn)) {
        node_ = Node();
        attachStatus(false, status);
    }
}

PhongShaderFn::PhongShaderFn(const Node& node, Status* status) : LambertShaderFn(node, status) {
    if (!node.hasFn(Fn::Phong)) {
        node_ = Node();
        attachStatus(false, status);
    }
}

}  // namespace orvane
