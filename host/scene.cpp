// Building and editing the scene: nodes, the DAG, attribute values and keys, connections, set
// members, trims and the scene's settings.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "host/internal/scene_impl.h"

namespace orvane {

namespace {

// Holds the nodes in a deque and links them by raw pointers for parents, children, connections and
// set membership, while values and keys sit in per-node states reached by an attribute's slot. The
// editing methods check their arguments, throw a SceneError on bad input, then write the states
// and call changed() or raise the stamps, so that cached results can be told from current ones.
// Attribute names pass through splitElement and findAttribute, and set and setKeys add an unknown
// attribute on the fly where connect refuses it. The free functions, AnimControl and View3D at the
// end work on the one scene of Scene::current(), and those that can fail return a Status instead
// of throwing.
struct TypeName {
    AttrType type;
    const char* name;
};
constexpr TypeName TypeNames[] = {
    {AttrType::Bool, "bool"},
    {AttrType::Int, "int"},
    {AttrType::Double, "double"},
    {AttrType::String, "string"},
    {AttrType::Time, "time"},
    {AttrType::Double3, "double3"},
    {AttrType::Matrix, "matrix"},
    {AttrType::IntArray, "intArray"},
    {AttrType::FloatArray, "floatArray"},
    {AttrType::DoubleArray, "doubleArray"},
    {AttrType::PointArray, "pointArray"},
    {AttrType::VectorArray, "vectorArray"},
    {AttrType::Message, "message"},
    {AttrType::Compound, "compound"},
};

[[noreturn]] void fail(const std::string& message) { throw SceneError{message}; }

std::string where(const NodeData* node, const std::string& attribute) {
    return "\"" + node->name + "." + attribute + "\"";
}

// `what` is the name of the calling operation and serves only as the prefix of the error message.
// After this call the pointer can be used without another null check.
NodeData* checkedNode(const Node& node, const char* what) {
    if (node.isNull()) fail(std::string(what) + ": null node");
    return dataOf(node);
}

// The attribute type that holds a value of this kind.
AttrType typeOfValue(const Value& v) {
    // None of the handlers gives Message or Compound, so a value can never match an attribute of
    // those two types. set and setKeys rely on this when they compare the value's type with the
    // attribute's.
    return std::visit(Overloaded{
                          [](bool) { return AttrType::Bool; },
                          [](int) { return AttrType::Int; },
                          [](double) { return AttrType::Double; },
                          [](const std::string&) { return AttrType::String; },
                          [](const Time&) { return AttrType::Time; },
                          [](const Double3&) { return AttrType::Double3; },
                          [](const Matrix&) { return AttrType::Matrix; },
                          [](const IntArray&) { return AttrType::IntArray; },
                          [](const FloatArray&) { return AttrType::FloatArray; },
                          [](const DoubleArray&) { return AttrType::DoubleArray; },
                          [](const PointArray&) { return AttrType::PointArray; },
                          [](const FloatVectorArray&) { return AttrType::VectorArray; },
                      },
                      v);
}

// The value converted to an attribute type: exact kinds, plus numbers into wider numbers and
// into times (frames in `unit`). False when the kinds don't fit.
bool convertValue(const Value& v, AttrType type, TimeUnit unit, Value& out) {
    // Message and Compound attributes hold no value of their own, so nothing converts to them. On
    // every false return `out` is left as it was.
    if (type == AttrType::Message || type == AttrType::Compound) return false;
    if (typeOfValue(v) == type) {
        out = v;
        return true;
    }
    // Only conversions that lose nothing surprising are listed: int 3 becomes 3.0 for a Double,
    // and double 12.5 becomes frame 12.5 in `unit` for a Time. A double for an Int is refused
    // rather than rounded, and a bool for a Double is refused too.
    switch (type) {
        case AttrType::Bool:
            // The comma operator assigns first and then returns true: `out` receives the bool `*i
            // != 0`, so 5 is stored as true and 0 as false. The other cases use the same form.
            if (const int* i = std::get_if<int>(&v)) return out = *i != 0, true;
            return false;
        case AttrType::Int:
            if (const bool* b = std::get_if<bool>(&v)) return out = *b ? 1 : 0, true;
            return false;
        case AttrType::Double:
            if (const int* i = std::get_if<int>(&v)) return out = static_cast<double>(*i), true;
            return false;
        case AttrType::Time:
            if (const int* i = std::get_if<int>(&v)) return out = Time(*i, unit), true;
            if (const double* d = std::get_if<double>(&v)) return out = Time(*d, unit), true;
            return false;
        default:
            return false;
    }
}

// Tells whether all floating-point numbers inside a value are neither infinite nor NaN. Kinds
// without such numbers (bool, int, string, IntArray) fall to the generic last handler and pass;
// the typed handlers are better matches and win over it.
bool finiteValue(const Value& v) {
    auto finite = [](const double* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (!std::isfinite(p[i])) return false;
        return true;
    };
    return std::visit(
        Overloaded{
            [](const double& d) { return std::isfinite(d); },
            [](const Time& t) { return std::isfinite(t.as(TimeUnit::Film)); },
            [&](const Double3& d) { return finite(d.data(), 3); },
            [&](const Matrix& m) { return finite(&m.data()[0][0], 16); },
            [&](const DoubleArray& a) { return finite(a.data(), a.size()); },
            [&](const PointArray& a) {
                // Reads the points as one run of doubles, four to a point, so 3 points give 12
                // numbers to test. This depends on a point being exactly four doubles without
                // padding.
                return finite(reinterpret_cast<const double*>(a.data()), a.size() * 4);
            },
            [](const FloatArray& a) {
                for (float f : a)
                    if (!std::isfinite(f)) return false;
                return true;
            },
            [](const FloatVectorArray& a) {
                for (const auto& f : a)
                    if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.z))
                        return false;
                return true;
            },
            [](const auto&) { return true; },
        },
        v);
}

// Zero for every kind that is not an array, strings included. That lets setKeys compare the
// lengths of all keys without first asking whether the attribute holds arrays: for plain numbers
// it compares 0 with 0.
size_t arrayLength(const Value& v) {
    return std::visit(Overloaded{
                          [](const IntArray& a) { return a.size(); },
                          [](const FloatArray& a) { return a.size(); },
                          [](const DoubleArray& a) { return a.size(); },
                          [](const PointArray& a) { return a.size(); },
                          [](const FloatVectorArray& a) { return a.size(); },
                          [](const auto&) -> size_t { return 0; },
                      },
                      v);
}

// Adds an attribute to this one node, beyond those of its type. The name is not checked for
// duplicates here; callers must have looked it up with findAttribute first, because a second entry
// would take over the name in the index while the first kept its slot.
AttributeData* addDynamic(NodeData* node, const std::string& name, AttrType type, bool isArray) {
    auto attribute = std::make_unique<AttributeData>();
    attribute->name = name;
    attribute->type = type;
    attribute->isArray = isArray;
    // Dynamic slots follow the type's own: with 10 attributes in the type and 1 dynamic one
    // already present, the new slot is 11. The number must be taken before the push_back below,
    // and it stays unique only as long as single dynamic attributes are not removed.
    attribute->slot = static_cast<unsigned>(node->type->attributes.size() + node->dynamic.size());
    switch (type) {
        case AttrType::Bool:
            attribute->defaultValue = false;
            break;
        case AttrType::Int:
            attribute->defaultValue = 0;
            break;
        case AttrType::Double:
            attribute->defaultValue = 0.0;
            break;
        case AttrType::String:
            attribute->defaultValue = std::string();
            break;
        case AttrType::Time:
            attribute->defaultValue = 0.0;
            break;
        case AttrType::Double3:
            attribute->defaultValue = Double3{0, 0, 0};
            break;
        case AttrType::Matrix:
            attribute->defaultValue = Matrix();
            break;
        case AttrType::IntArray:
            attribute->defaultValue = IntArray();
            break;
        case AttrType::FloatArray:
            attribute->defaultValue = FloatArray();
            break;
        case AttrType::DoubleArray:
            attribute->defaultValue = DoubleArray();
            break;
        case AttrType::PointArray:
            attribute->defaultValue = PointArray();
            break;
        case AttrType::VectorArray:
            attribute->defaultValue = FloatVectorArray();
            break;
        // These two hold no value; false merely fills the field.
        case AttrType::Message:
        case AttrType::Compound:
            attribute->defaultValue = false;
            break;
    }
    // The pointer is taken before ownership moves into node->dynamic. It stays good as that list
    // grows, since only the owning pointers are moved and not the attributes, so the index and
    // plug references can keep it.
    AttributeData* raw = attribute.get();
    if (!node->dynamicIndex)
        node->dynamicIndex = std::make_unique<std::unordered_map<std::string, AttributeData*>>();
    (*node->dynamicIndex)[name] = raw;
    node->dynamic.push_back(std::move(attribute));
    return raw;
}

// Brings the scene back to its starting state and destroys its nodes, so pointers to them kept
// elsewhere end here. The world is a member of Impl rather than an entry of `nodes`, and therefore
// survives; its links, states and dynamic attributes have to be emptied one by one, or they would
// refer to destroyed nodes.
void resetImpl(Scene::Impl& impl) {
    impl.nodes.clear();
    impl.internalNodes.clear();
    impl.byName.clear();
    impl.world.parents.clear();
    impl.world.children.clear();
    impl.world.states.clear();
    impl.world.stateMask = 0;
    impl.world.dynamic.clear();
    impl.world.dynamicIndex.reset();
    impl.world.extra.reset();
    // Numbering restarts at 1 because the world keeps id 0.
    impl.nextId = 1;
    impl.unit = TimeUnit::Film;
    impl.playbackStart = 1;
    impl.playbackEnd = 24;
    impl.currentTime = Time(1.0, TimeUnit::Film);
    // The path leads through nodes that were just destroyed, so it cannot be kept.
    impl.activeCamera = DagPath();
    impl.exportOptions.clear();
    impl.observer = nullptr;
    impl.filesWritten.clear();
    // The stamps count on instead of restarting at zero. A stamp remembered from before the reset
    // therefore doesn't come up again for the new contents.
    ++impl.evalStamp;
    ++impl.editStamp;
    ++impl.topologyStamp;
}

// Appends a node to `store`, either the scene's own nodes or the internal ones. A deque doesn't
// move its elements when it grows at the end, so the returned reference and all raw pointers to
// earlier nodes stay valid. Entry in byName and the link to a parent are left to the caller.
NodeData& newNode(Scene::Impl& impl, std::deque<NodeData>& store, const std::string& type,
                  const std::string& name) {
    NodeData& node = store.emplace_back();
    node.scene = &impl;
    node.type = &typeInfo(type);
    node.name = name;
    node.id = impl.nextId++;
    return node;
}

// Whether `ancestor` is `node` or lies above it in the DAG.
bool isAncestor(NodeData* ancestor, NodeData* node) {
    // Walks upwards through all parents with an explicit stack instead of recursion. A node with
    // several parents can be reached by several routes; `seen` makes sure its parents are followed
    // only once, which keeps heavily instanced scenes from multiplying the work.
    std::vector<NodeData*> todo{node};
    std::unordered_set<NodeData*> seen;
    while (!todo.empty()) {
        NodeData* n = todo.back();
        todo.pop_back();
        if (n == ancestor) return true;
        if (!seen.insert(n).second) continue;
        for (NodeData* p : n->parents) todo.push_back(p);
    }
    return false;
}

// Records the link on both sides and raises the stamps for topology and evaluation. It checks
// nothing: callers make sure that the parent is new to the child and that no cycle arises.
void linkParent(Scene::Impl& impl, NodeData* child, NodeData* parent) {
    child->parents.push_back(parent);
    parent->children.push_back(child);
    constexpr size_t IndexFrom = 16;  // below this a scan of the parents is as quick
    // The index maps each parent to its position in child->parents. It is built when the 17th
    // parent arrives and covers all 17 at once; from then on each further parent is entered with
    // the last position, size - 1.
    if (child->parentIndex) {
        child->parentIndex->emplace(parent, static_cast<unsigned>(child->parents.size() - 1));
    } else if (child->parents.size() > IndexFrom) {
        child->parentIndex = std::make_unique<std::unordered_map<NodeData*, unsigned>>();
        for (unsigned i = 0; i < child->parents.size(); ++i)
            child->parentIndex->emplace(child->parents[i], i);
    }
    ++impl.topologyStamp;
    ++impl.evalStamp;
}

// An attribute name resolved to its node and description. `element` is -1 when the text named the
// whole attribute rather than one element of an array.
struct ResolvedPlug {
    NodeData* node;
    AttributeData* attribute;
    int element;
};

// Turns text such as "input[2]" into node, attribute and element 2. An unknown attribute is an
// error here, unlike in set, because there is no value from which a type for a new one could be
// taken.
ResolvedPlug resolvePlug(NodeData* node, const std::string& text) {
    std::string name;
    int element = -1;
    if (!splitElement(text, name, element)) fail("malformed attribute name " + where(node, text));
    AttributeData* attribute = node->findAttribute(name);
    if (!attribute) fail("no attribute " + where(node, name));
    if (element >= 0 && !attribute->isArray)
        fail("attribute " + where(node, name) + " is not an array, so it has no element " +
             std::to_string(element));
    return {node, attribute, element};
}

// Confirms that the path still matches the links in the scene, from the top down: the first node
// must have the world as a parent, and each later one the node before it. A path that passes is
// not empty and has no null nodes, which addMember needs before it takes the last node.
void checkDagPath(const DagPath& path, const char* what) {
    if (!path.isValid() || path.length() == 0) fail(std::string(what) + ": invalid DAG path");
    NodeData* parent = nullptr;
    for (NodeData* n : nodesOf(path)) {
        if (!n) fail(std::string(what) + ": invalid DAG path");
        if (!n->hasParent(parent ? parent : &n->scene->world))
            fail(std::string(what) + ": the path " + path.fullPathName().str() +
                 " does not follow the DAG");
        parent = n;
    }
}

}  // namespace

// Returns an empty string for a type that is not in the table, never null. The names are string
// literals, so the pointer may be kept.
const char* attrTypeName(AttrType type) {
    for (const auto& entry : TypeNames)
        if (entry.type == type) return entry.name;
    return "";
}

// The match is exact, including upper and lower case, and `type` keeps its old value when the name
// is unknown.
bool attrTypeFromName(std::string_view name, AttrType& type) {
    for (const auto& entry : TypeNames) {
        if (name == entry.name) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

const char* interpolationName(Interpolation interpolation) {
    switch (interpolation) {
        case Interpolation::Step:
            return "step";
        case Interpolation::Linear:
            return "linear";
        case Interpolation::Smooth:
            return "smooth";
    }
    return "";
}

bool interpolationFromName(std::string_view name, Interpolation& interpolation) {
    if (name == "step")
        interpolation = Interpolation::Step;
    else if (name == "linear")
        interpolation = Interpolation::Linear;
    else if (name == "smooth")
        interpolation = Interpolation::Smooth;
    else
        return false;
    return true;
}

// The type's attributes are searched first, so a dynamic attribute can't hide one of them.
AttributeData* NodeData::findAttribute(const std::string& attribute) const {
    // The const is cast away only to give both kinds of attribute one return type. This
    // description belongs to the node's type and is shared by its nodes, so it must not be changed
    // through the returned pointer.
    if (const AttributeData* a = type->find(attribute)) return const_cast<AttributeData*>(a);
    if (dynamicIndex) {
        auto it = dynamicIndex->find(attribute);
        if (it != dynamicIndex->end()) return it->second;
    }
    return nullptr;
}

// Creates the state on first use, so a node pays only for attributes that were touched. States are
// held by pointer: a reference returned earlier stays valid when a later call enlarges `states`,
// and set, setKeys and connect depend on this when they hold two states of one node.
AttributeState& NodeData::ensureState(unsigned slot) {
    if (slot >= states.size()) states.resize(slot + 1);
    if (!states[slot]) states[slot] = std::make_unique<AttributeState>();
    // The mask has room for slots 0 to 63. For higher slots it says nothing, so their presence has
    // to be read from `states`; shifting by 64 or more would be undefined.
    if (slot < 64) stateMask |= std::uint64_t{1} << slot;
    return *states[slot];
}

// Splits "input[12]" into the name "input" and index 12; a plain name gives index -1. Empty text,
// a missing name, empty brackets, a sign or anything after the bracket gives false, and then
// `index` is -1.
bool splitElement(const std::string& text, std::string& name, int& index) {
    index = -1;
    auto open = text.find('[');
    if (open == std::string::npos) {
        name = text;
        return !text.empty();
    }
    // The last test asks for at least one character between the brackets: in "a[]" open is 1 and
    // the size 3, so 3 > 2 refuses it, while "a[3]" gives 3 > 3 and passes.
    if (open == 0 || text.back() != ']' || open + 2 > text.size() - 1) return false;
    long long value = 0;
    for (size_t i = open + 1; i + 1 < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so the sum in the wider type can't overflow however long the
        // text is, and the cast to int below is exact.
        if (value > 0x7fffffff) return false;
    }
    name = text.substr(0, open);
    index = static_cast<int>(value);
    return true;
}

// Looks up nodes by bare name, by full path ("|a|b") or by partial path ("a|b"). Names need not be
// unique, so there may be several results. `paths` is filled only for text that contains a bar; a
// bare name leaves it untouched.
std::vector<NodeData*> findNodes(const Scene::Impl& scene, const std::string& nameOrPath,
                                 std::vector<std::vector<NodeData*>>* paths) {
    std::vector<NodeData*> found;
    if (nameOrPath.find('|') == std::string::npos) {
        auto it = scene.byName.find(nameOrPath);
        if (it != scene.byName.end()) found = it->second;
        return found;
    }
    std::vector<std::string> segments;
    size_t start = 0;
    const bool absolute = nameOrPath[0] == '|';
    if (absolute) start = 1;
    // The condition is <= so that a trailing bar still yields a last, empty segment. "a|" gives
    // "a" and "", and the check for empty segments then rejects it, as it does "a||b" and a lone
    // "|".
    while (start <= nameOrPath.size()) {
        size_t bar = nameOrPath.find('|', start);
        if (bar == std::string::npos) bar = nameOrPath.size();
        segments.push_back(nameOrPath.substr(start, bar - start));
        start = bar + 1;
    }
    for (const auto& s : segments)
        if (s.empty()) return found;
    // Partial paths start at every node of the first name; full paths at the world.
    std::vector<std::vector<NodeData*>> current;
    size_t first = 0;
    if (absolute) {
        // One empty path stands for the world: the loop over the segments then begins with the
        // world's children.
        current.emplace_back();
    } else {
        auto it = scene.byName.find(segments[0]);
        if (it == scene.byName.end()) return found;
        for (NodeData* n : it->second) {
            if (!n->isDag()) continue;
            std::vector<std::vector<NodeData*>> prefixes;
            allPaths(n, prefixes);
            if (prefixes.empty()) continue;
            // Only the first path of an instanced starting node is taken, so each such node
            // contributes one beginning and not one for every instance.
            current.push_back(prefixes.front());
        }
        first = 1;
    }
    // Each round extends every path by the children that bear the next name. A path without such a
    // child drops out, and one with two of them splits in two. If none is left, the result is
    // empty.
    for (size_t s = first; s < segments.size(); ++s) {
        std::vector<std::vector<NodeData*>> next;
        for (const auto& path : current) {
            const NodeData* parent = path.empty() ? &scene.world : path.back();
            for (NodeData* child : parent->children) {
                if (child->name != segments[s]) continue;
                next.push_back(path);
                next.back().push_back(child);
            }
        }
        current = std::move(next);
    }
    for (auto& path : current) {
        if (path.empty()) continue;
        // Two paths can end at the same instanced node. The node is then listed once in `found`,
        // while `paths` receives both.
        if (std::find(found.begin(), found.end(), path.back()) == found.end())
            found.push_back(path.back());
        if (paths) paths->push_back(path);
    }
    return found;
}

// The world is a DAG root outside `nodes` and `byName`, so nodes() doesn't list it and findNode
// doesn't return it. Its back pointer is the address of this Impl, which must therefore stay where
// it is; Scene holds it through a pointer for that.
Scene::Impl::Impl() {
    world.scene = this;
    world.type = &typeInfo("world");
    world.name = "world";
    world.id = 0;
}

Scene::Scene() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, as the unique_ptr needs it to delete the object.
Scene::~Scene() = default;

// Made on first use and shared by the whole process. Scene's other methods work on their own
// object, which may be a different scene.
Scene& Scene::current() {
    static Scene scene;
    return scene;
}

void Scene::clear() { resetImpl(*impl_); }

// Creates a node and enters it under its name, which other nodes may already have. A null parent
// and the world mean the same, the top level. All checks come before newNode, so a refused call
// leaves no half-made node behind.
Node Scene::createNode(const String& type, const String& name, Node parent) {
    if (name.empty()) fail("a node of type \"" + type.str() + "\" needs a name");
    const TypeInfo& info = typeInfo(type.str());
    NodeData* parentData = dataOf(parent);
    if (parentData == &impl_->world) parentData = nullptr;
    if (parentData) {
        if (!info.dag)
            fail("node \"" + name.str() + "\": a \"" + type.str() +
                 "\" is not a DAG node and cannot have a parent");
        if (!parentData->isDag())
            fail("node \"" + name.str() + "\": its parent \"" + parentData->name +
                 "\" is not a DAG node");
    }
    if (info.fn == Fn::World) fail("node \"" + name.str() + "\": the world cannot be created");
    NodeData& node = newNode(*impl_, impl_->nodes, type.str(), name.str());
    impl_->byName[node.name].push_back(&node);
    // Every DAG node gets a parent at once, the world if no other was given; addParent takes a
    // node without parents as not being in the scene. Nodes outside the DAG are not linked at all.
    if (info.dag) linkParent(*impl_, &node, parentData ? parentData : &impl_->world);
    if (info.fn == Fn::Camera) {
        // A camera's image is named after its transform (or itself at the top level).
        node.ensureState(info.find("imageName")->slot).value =
            parentData ? parentData->name : node.name;
    }
    impl_->changed();
    return nodeOf(&node);
}

// Gives a node a further parent, which makes it an instance: the same node is then reached by one
// more path. A null parent means the world.
void Scene::addParent(Node child, Node parent) {
    NodeData* c = checkedNode(child, "addParent");
    NodeData* p = parent.isNull() ? &impl_->world : dataOf(parent);
    if (!c->isDag() || c == &impl_->world || c->parents.empty())
        fail("addParent: \"" + c->name + "\" is not a DAG node in the scene");
    if (!p->isDag()) fail("addParent: \"" + p->name + "\" is not a DAG node");
    if (c->hasParent(p))
        fail("addParent: \"" + p->name + "\" already is a parent of \"" + c->name + "\"");
    // Walking up from the new parent must not meet the child. Since isAncestor counts the node
    // itself, this also refuses to make a node its own parent.
    if (isAncestor(c, p))
        fail("addParent: making \"" + p->name + "\" a parent of \"" + c->name +
             "\" would make a cycle");
    linkParent(*impl_, c, p);
}

// With several nodes of the same name the first one found is returned, which for a bare name is
// the one created first. No match gives a null node.
Node Scene::findNode(const String& nameOrPath) const {
    auto found = findNodes(*impl_, nameOrPath.str());
    return found.empty() ? Node() : nodeOf(found.front());
}

NodeArray Scene::nodes() const {
    NodeArray all;
    all.reserve(impl_->nodes.size());
    for (NodeData& n : impl_->nodes) all.push_back(nodeOf(&n));
    return all;
}

Node Scene::world() const { return nodeOf(&impl_->world); }

// Sets a constant value and drops the keys it replaces. An unknown name becomes a new attribute
// with the value's type: setting "size" to 3 creates an int, and a later 2.5 is then refused
// because a double doesn't convert to an int.
void Scene::set(Node node, const String& attribute, Value value) {
    NodeData* n = checkedNode(node, "set");
    std::string name;
    int element = -1;
    if (!splitElement(attribute.str(), name, element))
        fail("malformed attribute name " + where(n, attribute.str()));
    if (!finiteValue(value)) fail("non-finite value for " + where(n, attribute.str()));
    AttributeData* a = n->findAttribute(name);
    if (!a) {
        if (element >= 0) fail("no array attribute " + where(n, name));
        a = addDynamic(n, name, typeOfValue(value), false);
    }
    Value converted;
    // A value of the right type is moved, which spares a copy of large arrays; convertValue would
    // copy it.
    if (typeOfValue(value) == a->type && a->type != AttrType::Message &&
        a->type != AttrType::Compound)
        converted = std::move(value);
    else if (!convertValue(value, a->type, impl_->unit, converted))
        fail("attribute " + where(n, name) + " is of type " + attrTypeName(a->type) + ", not " +
             attrTypeName(typeOfValue(value)));
    if (element >= 0 || a->isArray) {
        if (element < 0) fail("attribute " + where(n, name) + " is an array: give an element");
        n->ensureState(a->slot).elements[element].value = std::move(converted);
    } else if (a->parent) {
        // One component of a Double3, stored in the parent's value rather than in the child's own
        // state. The child's keys go, because the new constant replaces them.
        AttributeState& child = n->ensureState(a->slot);
        child.keys.clear();
        AttributeState& whole = n->ensureState(a->parent->slot);
        // The other two components need a value before one is overwritten. With a default of {1,
        // 1, 1}, setting the second component to 2 gives {1, 2, 1}.
        if (!whole.value) whole.value = a->parent->defaultValue;
        std::get<Double3>(*whole.value)[static_cast<size_t>(a->component)] =
            std::get<double>(converted);
        // Recomputed from what is left: the whole stays animated if it has keys itself or if
        // another component still has some.
        whole.animated = !whole.keys.empty();
        for (const AttributeData* c : a->parent->children)
            if (AttributeState* cs = n->state(c->slot); cs && !cs->keys.empty())
                whole.animated = true;
    } else {
        AttributeState& st = n->ensureState(a->slot);
        st.value = std::move(converted);
        st.keys.clear();
        st.animated = false;
        // A new value for the whole covers its components too, so their keys must go with its own.
        // That is why `animated` can simply be false here.
        for (const AttributeData* c : a->children)
            if (AttributeState* cs = n->state(c->slot)) cs->keys.clear();
    }
    impl_->changed();
}

// Asking again for an attribute that exists with the same type and array flag does nothing, so
// callers may repeat the call; a difference in either is an error. A bracket is refused because
// splitElement would cut the name there, and the attribute could not be found again.
void Scene::addAttribute(Node node, const String& attribute, AttrType type, bool isArray) {
    NodeData* n = checkedNode(node, "addAttribute");
    if (attribute.empty() || attribute.index('[') >= 0 || attribute.index('.') >= 0)
        fail("addAttribute: malformed attribute name " + where(n, attribute.str()));
    if (AttributeData* a = n->findAttribute(attribute.str())) {
        if (a->type != type || a->isArray != isArray)
            fail("addAttribute: " + where(n, attribute.str()) + " already exists as a " +
                 attrTypeName(a->type) + (a->isArray ? " array" : ""));
        return;
    }
    addDynamic(n, attribute.str(), type, isArray);
    impl_->changed();
}

// Replaces all keys of an attribute. An empty list removes the animation, and does nothing if the
// attribute doesn't exist. The keys are checked before the state is touched, so a refused list
// leaves the old keys in place.
void Scene::setKeys(Node node, const String& attribute, std::vector<Keyframe> keys) {
    NodeData* n = checkedNode(node, "setKeys");
    const std::string& name = attribute.str();
    AttributeData* a = n->findAttribute(name);
    if (!a) {
        if (keys.empty()) return;
        if (name.empty() || name.find('[') != std::string::npos)
            fail("setKeys: malformed attribute name " + where(n, name));
        a = addDynamic(n, name, typeOfValue(keys.front().value), false);
    }
    if (a->isArray || a->type == AttrType::Message || a->type == AttrType::Compound)
        fail("attribute " + where(n, name) + " cannot be keyed");
    for (size_t i = 0; i < keys.size(); ++i) {
        Keyframe& key = keys[i];
        const std::string at = where(n, name) + " key " + std::to_string(i);
        // This also protects the sort below, whose comparison gives no consistent order once a NaN
        // is among the frames.
        if (!std::isfinite(key.frame)) fail("non-finite frame for " + at);
        if (!finiteValue(key.value)) fail("non-finite value for " + at);
        // A value of the attribute's own type is kept as it is: a key of a large array is not
        // copied.
        if (typeOfValue(key.value) != a->type) {
            Value converted;
            if (!convertValue(key.value, a->type, impl_->unit, converted))
                fail(at + ": the attribute is of type " + attrTypeName(a->type) + ", not " +
                     attrTypeName(typeOfValue(key.value)));
            key.value = std::move(converted);
        }
        // All keys of an array attribute must have as many elements as key 0. Key 0 is converted
        // first and compared with itself, so the later keys meet a finished value.
        if (arrayLength(key.value) != arrayLength(keys.front().value))
            fail(at + ": " + std::to_string(arrayLength(key.value)) + " elements where key 0 has " +
                 std::to_string(arrayLength(keys.front().value)));
    }
    // Done after the checks, so that the key numbers in messages are those of the caller's list.
    // The stable sort keeps keys on the same frame in the order given.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Keyframe& x, const Keyframe& y) { return x.frame < y.frame; });
    AttributeState& st = n->ensureState(a->slot);
    if (!keys.empty()) n->timeDependent = true;
    st.keys = std::move(keys);
    st.cacheStamp = 0;
    // For a component the flag `animated` belongs to the Double3 above it; for other attributes
    // `whole` is the attribute itself, and `st` and `wst` are the same state. Keys on one
    // component are enough to mark the whole as animated, and an empty list can clear the mark
    // again.
    AttributeData* whole = a->parent ? a->parent : a;
    AttributeState& wst = n->ensureState(whole->slot);
    wst.animated = !wst.keys.empty();
    for (const AttributeData* c : whole->children)
        if (AttributeState* cs = n->state(c->slot); cs && !cs->keys.empty()) wst.animated = true;
    wst.cacheStamp = 0;
    impl_->changed();
}

// Stores the connection at both ends: the destination keeps its single source, the source a list
// of destinations. The two must agree, so code that removes one has to remove the other.
void Scene::connect(Node src, const String& srcAttribute, Node dst, const String& dstAttribute) {
    ResolvedPlug from = resolvePlug(checkedNode(src, "connect"), srcAttribute.str());
    ResolvedPlug to = resolvePlug(checkedNode(dst, "connect"), dstAttribute.str());
    if (from.node == to.node && from.attribute == to.attribute && from.element == to.element)
        fail("connect: " + where(to.node, dstAttribute.str()) + " cannot feed itself");
    // A destination array needs an element, since each element has its own source. A source may be
    // named as a whole array; its element is then -1.
    if (to.attribute->isArray && to.element < 0)
        fail("connect: give an element of the array " + where(to.node, dstAttribute.str()));
    AttributeState& dstState = to.node->ensureState(to.attribute->slot);
    PlugRef& source = to.element >= 0 ? dstState.elements[to.element].source : dstState.source;
    // A destination takes one source only. A second connection is an error and doesn't replace the
    // first.
    if (source)
        fail("connect: " + where(to.node, dstAttribute.str()) + " already has a source, " +
             where(source.node, source.attribute->name));
    source = PlugRef{from.node, from.attribute, from.element};
    // Set without asking whether the source changes with time, so a connected node is treated as
    // time dependent even if everything above it is constant.
    to.node->timeDependent = true;
    AttributeState& srcState = from.node->ensureState(from.attribute->slot);
    PlugRef target{to.node, to.attribute, to.element};
    if (from.element >= 0)
        srcState.elements[from.element].destinations.push_back(target);
    else
        srcState.destinations.push_back(target);
    impl_->changed();
}

// Works in two passes over the same nested lists: the first checks every curve and sizes the table
// of nodes, the second creates one curve node for each. A bad curve therefore stops the call
// before a node is made, and the surface keeps its earlier trims.
void Scene::setTrims(Node surface, std::vector<TrimRegionData> regions) {
    NodeData* s = checkedNode(surface, "setTrims");
    if (s->type->fn != Fn::NurbsSurface)
        fail("setTrims: \"" + s->name + "\" is not a NURBS surface");
    auto trims = std::make_unique<TrimCurves>();
    trims->nodes.resize(regions.size());
    for (size_t r = 0; r < regions.size(); ++r) {
        trims->nodes[r].resize(regions[r].boundaries.size());
        for (size_t b = 0; b < regions[r].boundaries.size(); ++b) {
            const auto& edges = regions[r].boundaries[b].edges;
            trims->nodes[r][b].resize(edges.size());
            for (size_t e = 0; e < edges.size(); ++e) {
                for (size_t c = 0; c < edges[e].curves.size(); ++c) {
                    const TrimCurveData& curve = edges[e].curves[c];
                    const std::string at = "\"" + s->name + "\" trim region " + std::to_string(r) +
                                           " boundary " + std::to_string(b) + " edge " +
                                           std::to_string(e) + " curve " + std::to_string(c);
                    // The degree must be checked first. The tests below mix it with unsigned
                    // sizes, where a negative degree would turn into a huge number.
                    if (curve.degree < 1) fail(at + ": degree " + std::to_string(curve.degree));
                    if (curve.cvs.size() < static_cast<size_t>(curve.degree) + 1)
                        fail(at + ": " + std::to_string(curve.cvs.size()) +
                             " control points, a degree " + std::to_string(curve.degree) +
                             " curve needs at least " + std::to_string(curve.degree + 1));
                    // A cubic curve with 4 control points needs 4 + 3 - 1 = 6 knots, and with 5 it
                    // needs 7.
                    if (curve.knots.size() != curve.cvs.size() + curve.degree - 1)
                        fail(at + ": " + std::to_string(curve.knots.size()) + " knots, expected " +
                             std::to_string(curve.cvs.size() + curve.degree - 1));
                    if (!finiteValue(curve.cvs) || !finiteValue(curve.knots))
                        fail(at + ": non-finite number");
                }
            }
        }
    }
    for (size_t r = 0; r < regions.size(); ++r) {
        for (size_t b = 0; b < regions[r].boundaries.size(); ++b) {
            const auto& edges = regions[r].boundaries[b].edges;
            for (size_t e = 0; e < edges.size(); ++e) {
                for (size_t c = 0; c < edges[e].curves.size(); ++c) {
                    const TrimCurveData& curve = edges[e].curves[c];
                    // These nodes go to internalNodes and not into byName, so nodes() and findNode
                    // don't show them. A surface "s" gives names such as "sTrim0_0_1_0" for region
                    // 0, boundary 0, edge 1, curve 0, and trims->nodes has the same nesting.
                    NodeData& node =
                        newNode(*impl_, impl_->internalNodes, "nurbsCurve",
                                s->name + "Trim" + std::to_string(r) + "_" + std::to_string(b) +
                                    "_" + std::to_string(e) + "_" + std::to_string(c));
                    const TypeInfo& t = *node.type;
                    node.ensureState(t.find("degree")->slot).value = curve.degree;
                    node.ensureState(t.find("cvs")->slot).value = curve.cvs;
                    node.ensureState(t.find("knots")->slot).value = curve.knots;
                    trims->nodes[r][b][e].push_back(&node);
                }
            }
        }
    }
    // Moved only now, because both passes read from `regions`.
    trims->regions = std::move(regions);
    s->ensureExtra().trims = std::move(trims);
    impl_->changed();
}

// A null node or a surface without trims gives a shared empty list, so the reference is good in
// every case. Otherwise it points into the surface's data and ends with the next setTrims on it or
// when the scene is cleared.
const std::vector<TrimRegionData>& Scene::trims(Node surface) const {
    static const std::vector<TrimRegionData> none;
    NodeData* s = dataOf(surface);
    if (!s || !s->extra || !s->extra->trims) return none;
    return s->extra->trims->regions;
}

// Adds a node as a whole, under whichever paths it appears. memberNodeSet answers quickly whether
// it is already there, memberNodes keeps the order of adding, and the member notes the set on its
// side. Adding it twice changes nothing.
void Scene::addMember(Node set, Node member) {
    NodeData* s = checkedNode(set, "addMember");
    NodeData* m = checkedNode(member, "addMember");
    if (!s->hasFn(Fn::Set)) fail("addMember: \"" + s->name + "\" is not a set");
    NodeExtra& extra = s->ensureExtra();
    if (!extra.memberNodeSet.insert(m).second) return;
    extra.memberNodes.push_back(m);
    m->ensureExtra().wholeSets.push_back(s);
    impl_->changed();
}

// Adds one instance of a node, identified by its full list of nodes from the top. Two paths to the
// same node are thus two separate members, and only an equal path in the same set counts as a
// duplicate.
void Scene::addMember(Node set, const DagPath& member) {
    NodeData* s = checkedNode(set, "addMember");
    if (!s->hasFn(Fn::Set)) fail("addMember: \"" + s->name + "\" is not a set");
    checkDagPath(member, "addMember");
    // The member's own record lists its path memberships, which is shorter to search than the set.
    auto& pathSets = nodesOf(member).back()->ensureExtra().pathSets;
    for (const auto& [other, nodes] : pathSets)
        if (other == s && nodes == nodesOf(member)) return;
    pathSets.emplace_back(s, nodesOf(member));
    s->ensureExtra().memberPaths.push_back(nodesOf(member));
    impl_->changed();
}

TimeUnit Scene::timeUnit() const { return impl_->unit; }

// Changing the unit moves the current time: frame 10 stays frame 10, at whatever time that is in
// the new unit. The current frame has to be read before `unit` is overwritten, since it is counted
// in the old one.
void Scene::setTimeUnit(TimeUnit unit) {
    if (unit == TimeUnit::Invalid) fail("setTimeUnit: invalid time unit");
    // Frame numbers keep their values in the new unit, the current frame like the playback range.
    impl_->currentTime = Time(impl_->currentFrame(), unit);
    impl_->unit = unit;
    impl_->changed();
}

// A range of one frame, with start equal to end, is allowed. NaN needs the explicit test, because
// it would slip through the comparison.
void Scene::setPlaybackRange(double startFrame, double endFrame) {
    if (!std::isfinite(startFrame) || !std::isfinite(endFrame) || startFrame > endFrame)
        fail("playback range " + std::to_string(startFrame) + " to " + std::to_string(endFrame) +
             " is not a range");
    impl_->playbackStart = startFrame;
    impl_->playbackEnd = endFrame;
}

double Scene::playbackStart() const { return impl_->playbackStart; }
double Scene::playbackEnd() const { return impl_->playbackEnd; }

void Scene::setCurrentFrame(double frame) {
    if (!std::isfinite(frame)) fail("current frame is not a finite number");
    Time t(frame, impl_->unit);
    // Setting the time it already has is skipped, so timeChanged() is not called without need.
    if (t != impl_->currentTime) {
        impl_->currentTime = t;
        impl_->timeChanged();
    }
}

double Scene::currentFrame() const { return impl_->currentFrame(); }

// An invalid path clears the active camera and is not an error. Any other path must follow the DAG
// and end at a camera.
void Scene::setActiveCamera(const DagPath& camera) {
    if (!camera.isValid()) {
        impl_->activeCamera = DagPath();
        return;
    }
    checkDagPath(camera, "setActiveCamera");
    if (camera.node().apiType() != Fn::Camera)
        fail("setActiveCamera: " + camera.fullPathName().str() + " is not a camera");
    impl_->activeCamera = camera;
}

DagPath Scene::activeCamera() const { return impl_->activeCamera; }

void Scene::setExportOptions(std::string options) { impl_->exportOptions = std::move(options); }
const std::string& Scene::exportOptions() const { return impl_->exportOptions; }

// Makes sure that render globals and a resolution exist and are connected. It can be run again:
// existing nodes are kept and a source already present is not replaced, which connect would refuse
// with an error.
void Scene::completeDefaults() {
    NodeData* globals = nullptr;
    NodeData* resolution = nullptr;
    // Both name and kind must fit, since any node may bear this name. If several do, the last one
    // is used.
    for (NodeData* n : findNodes(*impl_, "defaultRenderGlobals"))
        if (n->type->fn == Fn::RenderGlobals) globals = n;
    for (NodeData* n : findNodes(*impl_, "defaultResolution"))
        if (n->type->fn == Fn::Resolution) resolution = n;
    if (!globals) globals = dataOf(createNode("renderGlobals", "defaultRenderGlobals"));
    if (!resolution) resolution = dataOf(createNode("resolution", "defaultResolution"));
    AttributeState* st = globals->state(globals->type->find("resolution")->slot);
    if (!st || !st->source) connect(nodeOf(resolution), "message", nodeOf(globals), "resolution");
    // Meshes without normals get smooth ones when they are read (MeshFn), so that a deforming
    // mesh's normals follow its points.
}

void Scene::setTimeObserver(std::function<void(const Time&)> observer) {
    impl_->observer = std::move(observer);
}

const std::vector<std::string>& Scene::filesWritten() const { return impl_->filesWritten; }
void Scene::clearFilesWritten() { impl_->filesWritten.clear(); }

// Exchanges only the pointers. Each Impl stays at its address, so the nodes' back pointers to it
// remain right, and Node handles go with their scene's contents to the other object.
void Scene::swap(Scene& other) noexcept { impl_.swap(other.impl_); }

// Moves the current scene to a time and reports it to the observer. The time is set first, so an
// observer that reads the scene finds it at the new time.
Status viewFrame(const Time& time) {
    if (!std::isfinite(time.as(TimeUnit::Film))) return Status::Failure;
    Scene::Impl& impl = Scene::current().impl();
    if (time != impl.currentTime) {
        impl.currentTime = time;
        impl.timeChanged();
    }
    // Called even when the time did not change, so viewing the same frame twice is reported twice.
    // AnimControl::setCurrentTime and setCurrentFrame don't call it.
    if (impl.observer) impl.observer(time);
    return Status::Success;
}

// Keeps every report in order, repeated names included, until clearFilesWritten or clear empties
// the list.
void notifyFileWritten(const String& fileName) {
    Scene::current().impl().filesWritten.push_back(fileName.str());
}

// Gives the time in the scene's unit. The stored one may be in another, because viewFrame and
// setCurrentTime keep the caller's Time as it came.
Time AnimControl::currentTime() {
    const Scene::Impl& impl = Scene::current().impl();
    return Time(impl.currentTime.as(impl.unit), impl.unit);
}

// The range is stored as bare frame numbers, which get their unit only here. After setTimeUnit the
// same numbers therefore mean other times.
Time AnimControl::minTime() {
    const Scene::Impl& impl = Scene::current().impl();
    return Time(impl.playbackStart, impl.unit);
}

Time AnimControl::maxTime() {
    const Scene::Impl& impl = Scene::current().impl();
    return Time(impl.playbackEnd, impl.unit);
}

Status AnimControl::setCurrentTime(const Time& time) {
    if (!std::isfinite(time.as(TimeUnit::Film))) return Status::Failure;
    Scene::Impl& impl = Scene::current().impl();
    if (time != impl.currentTime) {
        impl.currentTime = time;
        impl.timeChanged();
    }
    return Status::Success;
}

// Converts both ends to frames of the scene's unit before storing them. A range that is not finite
// or runs backwards returns Failure and leaves the old one in place.
Status AnimControl::setMinMaxTime(const Time& min, const Time& max) {
    Scene::Impl& impl = Scene::current().impl();
    const double start = min.as(impl.unit), end = max.as(impl.unit);
    if (!std::isfinite(start) || !std::isfinite(end) || start > end) return Status::Failure;
    impl.playbackStart = start;
    impl.playbackEnd = end;
    return Status::Success;
}

// Succeeds whether or not a camera is active; that shows only in getCamera. `status` may be null.
View3D View3D::active3dView(Status* status) {
    if (status) *status = Status::Success;
    return View3D();
}

// Reads the active camera of the current scene at each call, so a view obtained earlier follows
// later changes. Without one it returns Failure and leaves `camera` untouched.
Status View3D::getCamera(DagPath& camera) const {
    const DagPath& active = Scene::current().impl().activeCamera;
    if (!active.isValid()) return Status::Failure;
    camera = active;
    return Status::Success;
}

}  // namespace orvane
