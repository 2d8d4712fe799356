// Plugs: typed reads at the current time, connections, array elements and compound children.
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>

#include "host/internal/scene_impl.h"

namespace orvane {

namespace {

// A number read from any numeric value kind (and a time as frames in the UI unit).
bool numberOf(const Value& v, TimeUnit unit, double& out) {
    if (const bool* b = std::get_if<bool>(&v)) {
        out = *b ? 1.0 : 0.0;
        return true;
    }
    if (const int* i = std::get_if<int>(&v)) {
        out = *i;
        return true;
    }
    if (const double* d = std::get_if<double>(&v)) {
        out = *d;
        return true;
    }
    if (const Time* t = std::get_if<Time>(&v)) {
        out = t->as(unit);
        return true;
    }
    // Strings and arrays end up here, with out left untouched.
    return false;
}

// Truncates towards zero and clamps to the type's range, because casting an out-of-range double to
// an integer is undefined in C++. For short, 40000.0 gives 32767 and -2.7 gives -2.
template <class Integer>
Integer toInteger(double d) {
    // Has to come first: NaN fails both range comparisons below and would reach the cast.
    if (std::isnan(d)) return 0;
    if (d >= static_cast<double>(std::numeric_limits<Integer>::max()))
        return std::numeric_limits<Integer>::max();
    if (d <= static_cast<double>(std::numeric_limits<Integer>::min()))
        return std::numeric_limits<Integer>::min();
    return static_cast<Integer>(d);
}

// Looks an element up without creating it. The result is null when there is no node, no state for
// the attribute or no such element; attribute must not be null when node is set.
const ElementState* elementState(NodeData* node, const AttributeData* attribute, int element) {
    const AttributeState* st = node ? node->state(attribute->slot) : nullptr;
    if (!st) return nullptr;
    auto it = st->elements.find(element);
    return it == st->elements.end() ? nullptr : &it->second;
}

}  // namespace

Node Plug::node() const { return nodeOf(node_); }

String Plug::name() const {
    if (!attribute_) return String();
    std::string text = node_->name + ".";
    // A child's stored name already includes its compound's name as a prefix, so translateX on a
    // node called cam reads cam.translate.translateX.
    if (attribute_->parent) text += attribute_->parent->name + ".";
    text += attributeName().str();
    return String(std::move(text));
}

String Plug::attributeName() const {
    if (!attribute_) return String();
    if (element_ < 0) return String(attribute_->name);
    return String(attribute_->name + "[" + std::to_string(element_) + "]");
}

namespace {

// The number a plug holds at the current time, converted for one of the numeric reads.
bool readNumber(NodeData* node, const AttributeData* attribute, int element, double& number) {
    // Must stay alive until the number has been taken out, since the pointer from evaluatePlug()
    // may refer to it.
    Value scratch;
    const Value* v = evaluatePlug(node, attribute, element, scratch);
    // The node is dereferenced for its unit after v has proved non-null, so a plug without a node
    // depends on evaluatePlug() returning null.
    return v && numberOf(*v, node->scene->unit, number);
}

}  // namespace

Status Plug::getValue(bool& value) const {
    double number = 0;
    if (!readNumber(node_, attribute_, element_, number)) return Status::Failure;
    // Everything other than zero is true, 0.5 included; going through toInteger() would have
    // turned that into 0.
    value = number != 0.0;
    return Status::Success;
}

Status Plug::getValue(short& value) const {
    double number = 0;
    if (!readNumber(node_, attribute_, element_, number)) return Status::Failure;
    // Clamped and not wrapped, so a stored 70000 reads as 32767.
    value = toInteger<short>(number);
    return Status::Success;
}

Status Plug::getValue(int& value) const {
    double number = 0;
    if (!readNumber(node_, attribute_, element_, number)) return Status::Failure;
    value = toInteger<int>(number);
    return Status::Success;
}

Status Plug::getValue(float& value) const {
    double number = 0;
    if (!readNumber(node_, attribute_, element_, number)) return Status::Failure;
    value = static_cast<float>(number);
    return Status::Success;
}

Status Plug::getValue(double& value) const {
    double number = 0;
    if (!readNumber(node_, attribute_, element_, number)) return Status::Failure;
    value = number;
    return Status::Success;
}

Status Plug::getValue(String& value) const {
    Value scratch;
    const Value* v = evaluatePlug(node_, attribute_, element_, scratch);
    // Numbers are not turned into text: a plug holding anything but a string fails and leaves
    // value as it was.
    const std::string* text = v ? std::get_if<std::string>(v) : nullptr;
    if (!text) return Status::Failure;
    value = String(*text);
    return Status::Success;
}

Status Plug::getValue(Time& value) const {
    Value scratch;
    const Value* v = evaluatePlug(node_, attribute_, element_, scratch);
    if (!v) return Status::Failure;
    // A stored time is returned as it is, without a trip through the scene's unit. Other numeric
    // kinds go on to numberOf() and are taken as frames in that unit.
    if (const Time* time = std::get_if<Time>(v)) {
        value = *time;
        return Status::Success;
    }
    double number = 0;
    if (!numberOf(*v, node_->scene->unit, number)) return Status::Failure;
    value = Time(number, node_->scene->unit);
    return Status::Success;
}

bool Plug::connectedTo(PlugArray& plugs, bool asDst, bool asSrc, Status* status) const {
    // Cleared before any check, so the caller's old contents are gone even when the call fails.
    plugs.clear();
    if (!attribute_) {
        if (status) *status = Status::Failure;
        return false;
    }
    if (status) *status = Status::Success;
    const AttributeState* st = node_->state(attribute_->slot);
    // A plug with no state has no connections. That is a normal answer, so status stays Success
    // while the result is false.
    if (!st) return false;
    const PlugRef* source = nullptr;
    const std::vector<PlugRef>* destinations = nullptr;
    // An element plug reports its own connections. The whole plug reports those made to the
    // attribute itself, so links to single elements of an array do not appear.
    if (element_ >= 0) {
        if (const ElementState* el = elementState(node_, attribute_, element_)) {
            source = &el->source;
            destinations = &el->destinations;
        }
    } else {
        source = &st->source;
        destinations = &st->destinations;
    }
    // The source test skips an empty reference. When both directions are asked for, the feeding
    // plug comes first and the fed plugs follow, with nothing to mark which is which.
    if (asDst && source && *source)
        plugs.push_back(Plug(source->node, source->attribute, source->element));
    if (asSrc && destinations)
        for (const PlugRef& d : *destinations)
            plugs.push_back(Plug(d.node, d.attribute, d.element));
    return !plugs.empty();
}

// Follows connectedTo(), so an array plug with connections on its elements alone gives false;
// numConnectedElements() covers that case.
bool Plug::isConnected() const {
    PlugArray plugs;
    return connectedTo(plugs, true, true);
}

// False for a null plug and for a single element of an array. The element functions below test
// this before they dereference node_ or attribute_.
bool Plug::isArray() const { return attribute_ && attribute_->isArray && element_ < 0; }

unsigned Plug::numElements() const {
    if (!isArray()) return 0;
    const AttributeState* st = node_->state(attribute_->slot);
    return st ? static_cast<unsigned>(st->elements.size()) : 0;
}

// The count is the upper bound for connectionByPhysicalIndex(), which skips the same unconnected
// elements.
unsigned Plug::numConnectedElements() const {
    if (!isArray()) return 0;
    const AttributeState* st = node_->state(attribute_->slot);
    if (!st) return 0;
    unsigned count = 0;
    for (const auto& [index, el] : st->elements)
        if (el.connected()) ++count;
    return count;
}

// The physical index is a position among the existing elements. If these have logical indices 2, 5
// and 9, physical index 1 gives element 5.
Plug Plug::elementByPhysicalIndex(unsigned index, Status* status) const {
    if (status) *status = Status::Failure;
    if (!isArray()) return Plug();
    const AttributeState* st = node_->state(attribute_->slot);
    if (!st || index >= st->elements.size()) return Plug();
    auto it = st->elements.begin();
    // Steps through the elements one at a time, so the cost grows with the index.
    std::advance(it, index);
    if (status) *status = Status::Success;
    return Plug(node_, attribute_, it->first);
}

Plug Plug::connectionByPhysicalIndex(unsigned index, Status* status) const {
    if (status) *status = Status::Failure;
    if (!isArray()) return Plug();
    const AttributeState* st = node_->state(attribute_->slot);
    if (!st) return Plug();
    for (const auto& [logical, el] : st->elements) {
        if (!el.connected()) continue;
        // Counts down over connected elements alone. With elements 2, 5 and 9 and no connection on
        // 5, index 1 gives element 9.
        if (index-- == 0) {
            if (status) *status = Status::Success;
            return Plug(node_, attribute_, logical);
        }
    }
    return Plug();
}

Plug Plug::elementByLogicalIndex(unsigned index, Status* status) const {
    // The index is stored as an int in which negative values mean the whole plug, so anything
    // above INT_MAX is refused.
    if (!isArray() || index > static_cast<unsigned>(INT_MAX)) {
        if (status) *status = Status::Failure;
        return Plug();
    }
    if (status) *status = Status::Success;
    // Existence is not checked: the plug is returned with Success even if the element has no state
    // yet, and this call does not create one.
    return Plug(node_, attribute_, static_cast<int>(index));
}

// Children are enough to qualify, whatever the type, so a Double3 such as translate counts. An
// array element does not.
bool Plug::isCompound() const {
    return attribute_ && element_ < 0 &&
           (attribute_->type == AttrType::Compound || !attribute_->children.empty());
}

unsigned Plug::numChildren() const {
    return isCompound() ? static_cast<unsigned>(attribute_->children.size()) : 0;
}

Plug Plug::child(unsigned index, Status* status) const {
    // isCompound() is tested first because it rules out a null attribute_ before the children are
    // read.
    if (!isCompound() || index >= attribute_->children.size()) {
        if (status) *status = Status::Failure;
        return Plug();
    }
    if (status) *status = Status::Success;
    return Plug(node_, attribute_->children[index]);
}

}  // namespace orvane
