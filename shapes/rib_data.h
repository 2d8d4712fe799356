// The per-sample data of an exported node: a NURBS surface, a polygon mesh or a light.
#pragma once

// Kind codes shared by RibObject::kind and RibData::kind.
constexpr int RibKindSurface = 1;
constexpr int RibKindMesh = 2;
constexpr int RibKindLight = 3;

// Data captured from the host at one sample time, ready to be written without asking the host
// again. Derived classes own their arrays.
class RibData {
  public:
    virtual ~RibData() = default;
    // Writes the data's RenderMan request.
    virtual void write() = 0;
    // True when other is of the same kind and describes the same shape.
    virtual bool equals(const RibData& other) const = 0;
    virtual int kind() const = 0;
};
