// The node types the host knows, with their kinds and attributes and the defaults they start with.
#include <mutex>

#include "host/internal/scene_impl.h"

namespace orvane {

namespace {

// The shift is done on a 64-bit one, so kinds up to value 63 fit in a mask. Shape, with value 5,
// gives 32.
std::uint64_t bit(Fn kind) { return std::uint64_t{1} << static_cast<unsigned>(kind); }

// Appends attributes to a TypeInfo it holds by reference, so that object must outlive the builder.
// Names must be distinct within a type: a repeated name would redirect byName to the later
// attribute while both stayed in the list.
class TypeBuilder {
  public:
    TypeBuilder(TypeInfo& type) : type_(type) {}

    AttributeData* add(const std::string& name, AttrType attrType, Value defaultValue,
                       bool isArray = false) {
        auto attribute = std::make_unique<AttributeData>();
        attribute->name = name;
        attribute->type = attrType;
        attribute->isArray = isArray;
        // The slot is the attribute's position in the list, so it must be taken before the
        // push_back below. Plugs use it to find the attribute's state on a node, which makes the
        // order of the add calls set the slot numbers.
        attribute->slot = static_cast<unsigned>(type_.attributes.size());
        attribute->defaultValue = std::move(defaultValue);
        // Taken before ownership moves into the list. It stays valid as the list grows, because
        // growth moves the owning pointers and not the attributes themselves.
        AttributeData* raw = attribute.get();
        type_.byName[name] = raw;
        type_.attributes.push_back(std::move(attribute));
        return raw;
    }

    // A Double3 with three double children named name + suffix.
    AttributeData* add3(const std::string& name, Double3 defaultValue, const char* suffixes) {
        // The parent and its children are separate attributes with consecutive slots. On a
        // transform, the common attributes take slots 0 to 2, translate takes 3, and translateX,
        // translateY and translateZ take 4 to 6. The suffixes string must have at least three
        // characters.
        AttributeData* parent = add(name, AttrType::Double3, defaultValue);
        for (int i = 0; i < 3; ++i) {
            AttributeData* child = add(name + suffixes[i], AttrType::Double, defaultValue[i]);
            child->parent = parent;
            child->component = i;
            // A filled children list is what makes Plug::isCompound() true for these, since their
            // type is Double3 and not Compound.
            parent->children.push_back(child);
        }
        return parent;
    }

  private:
    TypeInfo& type_;
};

void addCommon(TypeBuilder& b, bool dag) {
    b.add("message", AttrType::Message, false);
    if (dag) {
        b.add("visibility", AttrType::Bool, true);
        b.add("intermediateObject", AttrType::Bool, false);
    }
}

// Builds a complete type from its exact, case-sensitive name. Each branch calls setKinds() first
// and then adds the attributes of its own.
std::unique_ptr<TypeInfo> makeType(const std::string& name) {
    auto type = std::make_unique<TypeInfo>();
    type->name = name;
    TypeBuilder b(*type);
    // Each mask contains the one it is built from, so testing for an ancestor kind is a single bit
    // test. A spotLight ends up with DependencyNode, DagNode, Shape, Light and SpotLight.
    const std::uint64_t dep = bit(Fn::DependencyNode);
    const std::uint64_t dag = dep | bit(Fn::DagNode);
    const std::uint64_t shape = dag | bit(Fn::Shape);
    const std::uint64_t light = shape | bit(Fn::Light);
    // Takes the ancestors' mask and adds the type's own bit. It also adds the common attributes,
    // so it has to run before the other add calls for message to get slot 0 in every type.
    auto setKinds = [&](Fn fn, std::uint64_t kinds) {
        type->fn = fn;
        type->kinds = kinds | bit(fn);
        type->dag = (kinds & bit(Fn::DagNode)) != 0;
        addCommon(b, type->dag);
    };
    if (name == "world") {
        setKinds(Fn::World, dag);
    } else if (name == "transform") {
        setKinds(Fn::Transform, dag);
        b.add3("translate", {0, 0, 0}, "XYZ");
        b.add3("rotate", {0, 0, 0}, "XYZ");
        b.add("rotateOrder", AttrType::Int, 0);
        // Unit scale, with zero translate and rotate, makes a new transform the identity.
        b.add3("scale", {1, 1, 1}, "XYZ");
    } else if (name == "camera") {
        setKinds(Fn::Camera, shape);
        // The literal's type chooses what the Value holds: 35.0 is stored as a double and 0 as an
        // int. Keep the decimal point on defaults of Double attributes.
        b.add("focalLength", AttrType::Double, 35.0);
        b.add("horizontalFilmAperture", AttrType::Double, 1.417);
        b.add("verticalFilmAperture", AttrType::Double, 0.945);
        b.add("filmFit", AttrType::Int, 0);
        b.add("cameraScale", AttrType::Double, 1.0);
        b.add("nearClipPlane", AttrType::Double, 0.1);
        b.add("farClipPlane", AttrType::Double, 10000.0);
        b.add("clippingPlanes", AttrType::Bool, true);
        b.add("orthographic", AttrType::Bool, false);
        b.add("orthographicWidth", AttrType::Double, 30.0);
        b.add("shutterAngle", AttrType::Double, 144.0);
        b.add("motionBlur", AttrType::Bool, true);
        b.add("renderable", AttrType::Bool, true);
        b.add("image", AttrType::Bool, true);
        b.add("mask", AttrType::Bool, true);
        b.add("depth", AttrType::Bool, false);
        b.add("imageName", AttrType::String, std::string());
    } else if (name == "nurbsSurface") {
        setKinds(Fn::NurbsSurface, shape);
        b.add("degreeU", AttrType::Int, 3);
        b.add("degreeV", AttrType::Int, 3);
        b.add("cvCountU", AttrType::Int, 0);
        b.add("cvCountV", AttrType::Int, 0);
        // The points lie in one flat array, with the counts for the two directions held
        // separately. A new surface has zero counts and no points or knots.
        b.add("cvs", AttrType::PointArray, PointArray());
        b.add("knotsU", AttrType::DoubleArray, DoubleArray());
        b.add("knotsV", AttrType::DoubleArray, DoubleArray());
    } else if (name == "nurbsCurve") {
        setKinds(Fn::NurbsCurve, shape);
        b.add("degree", AttrType::Int, 1);
        b.add("cvs", AttrType::PointArray, PointArray());
        b.add("knots", AttrType::DoubleArray, DoubleArray());
    } else if (name == "mesh") {
        setKinds(Fn::Mesh, shape);
        b.add("points", AttrType::PointArray, PointArray());
        b.add("polygonCounts", AttrType::IntArray, IntArray());
        b.add("polygonConnects", AttrType::IntArray, IntArray());
        b.add("normals", AttrType::VectorArray, FloatVectorArray());
        b.add("normalIds", AttrType::IntArray, IntArray());
        b.add("uValues", AttrType::FloatArray, FloatArray());
        b.add("vValues", AttrType::FloatArray, FloatArray());
        b.add("uvIds", AttrType::IntArray, IntArray());
    } else if (name == "ambientLight" || name == "directionalLight" || name == "pointLight" ||
               name == "spotLight") {
        // The enclosing condition admits four names, so the final case can be nothing but
        // spotLight.
        Fn fn = name == "ambientLight"       ? Fn::AmbientLight
                : name == "directionalLight" ? Fn::DirectionalLight
                : name == "pointLight"       ? Fn::PointLight
                                             : Fn::SpotLight;
        setKinds(fn, light);
        b.add3("color", {1, 1, 1}, "RGB");
        b.add("intensity", AttrType::Double, 1.0);
        if (fn == Fn::SpotLight) {
            b.add("coneAngle", AttrType::Double, 40.0);
            b.add("penumbraAngle", AttrType::Double, 0.0);
            b.add("dropoff", AttrType::Double, 0.0);
        }
    } else if (name == "lambert" || name == "blinn" || name == "phong") {
        Fn fn = name == "lambert" ? Fn::Lambert : name == "blinn" ? Fn::Blinn : Fn::Phong;
        // Blinn and phong get the Lambert bit as an ancestor. For lambert itself, setKinds() sets
        // the same bit again, which changes nothing.
        setKinds(fn, dep | bit(Fn::Lambert));
        AttributeData* color = b.add3("color", {0.5, 0.5, 0.5}, "RGB");
        AttributeData* out = b.add3("outColor", {0.5, 0.5, 0.5}, "RGB");
        // outColor has its own slots but points to color as its alias. The children are linked one
        // by one below, so that outColorR leads to colorR just as the whole leads to the whole.
        out->alias = color;
        for (int i = 0; i < 3; ++i) out->children[i]->alias = color->children[i];
    } else if (name == "shadingEngine") {
        setKinds(Fn::ShadingGroup, dep | bit(Fn::Set));
        // Made with add() and not add3(), so it has no children and its plug is not compound.
        b.add("surfaceShader", AttrType::Double3, Double3{0, 0, 0});
        // The last argument makes this an array attribute, whose connections can sit on separate
        // elements.
        b.add("ignoredLights", AttrType::Message, false, true);
    } else if (name == "objectSet") {
        setKinds(Fn::Set, dep);
    } else if (name == "renderGlobals") {
        setKinds(Fn::RenderGlobals, dep);
        b.add("resolution", AttrType::Message, false);
        b.add("imageFormat", AttrType::Int, 7);
        b.add("outFormatControl", AttrType::Int, 0);
        b.add("outFormatExt", AttrType::String, std::string());
        b.add("animation", AttrType::Bool, false);
        b.add("animationRange", AttrType::Int, 0);
        // The frame defaults are plain doubles. Plug::getValue(Time&) takes a number as frames in
        // the scene's unit, so 1.0 reads as frame 1 whatever that unit is.
        b.add("startFrame", AttrType::Time, 1.0);
        b.add("endFrame", AttrType::Time, 10.0);
        b.add("byFrameStep", AttrType::Double, 1.0);
        b.add("motionBlur", AttrType::Bool, false);
        b.add("useFrameExt", AttrType::Bool, false);
        b.add("extensionPadding", AttrType::Int, 4);
        b.add("ignoreFilmGate", AttrType::Bool, false);
        b.add("renderAll", AttrType::Bool, false);
    } else if (name == "resolution") {
        setKinds(Fn::Resolution, dep);
        b.add("width", AttrType::Int, 640);
        b.add("height", AttrType::Int, 480);
        // This is 640 / 480 rounded to three decimals. It is a separate value, so a change to the
        // default width or height needs a matching change here.
        b.add("deviceAspectRatio", AttrType::Double, 1.333);
    } else {
        // An unrecognised name still yields a usable type: a plain dependency node whose one
        // attribute is message.
        setKinds(Fn::DependencyNode, dep);
    }
    return type;
}

}  // namespace

// Builds each type on first request and returns the same object afterwards. The reference stays
// valid after the lock is released, because entries are not erased and a rehash moves the owning
// pointers, not the TypeInfo.
const TypeInfo& typeInfo(const std::string& typeName) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::unique_ptr<TypeInfo>> types;
    std::lock_guard<std::mutex> lock(mutex);
    // The lookup inserts an empty entry for a new name. If makeType() throws, the entry stays
    // empty and the next call builds it again. The lock covers both steps, so two threads cannot
    // build the same type twice.
    auto& slot = types[typeName];
    if (!slot) slot = makeType(typeName);
    return *slot;
}

}  // namespace orvane
