/*
 * Builds small model files in memory for the import tests and looks up what the import made of
 * them. Gltf collects accessors in one binary buffer and writes it into the JSON as base64;
 * threeDs nests binary chunks from the inside out, since a chunk's length must be known before it
 * is written; collada and fbx wrap the caller's fragments in a fixed frame. The lookups at the end
 * read the current Scene, so a test has to import into that one.
 */
#include "tests/import/import_files.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace import_test {

using namespace orvane;

namespace {

// Turns three bytes at a time into four digits of six bits each. Missing bytes count as zero and
// their digits become '=': the single byte 77 gives the digits 19 and 16, so "TQ==".
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t chunk = bytes[i] << 16 |
                                    (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                    (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += Digits[chunk >> 18 & 63];
        out += Digits[chunk >> 12 & 63];
        out += i + 1 < bytes.size() ? Digits[chunk >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? Digits[chunk & 63] : '=';
    }
    return out;
}

}  // namespace

Gltf::Gltf() {
    doc = {{"asset", {{"version", "2.0"}}},
           {"scene", 0},
           {"scenes", {{{"nodes", nlohmann::json::array()}}}},
           {"nodes", nlohmann::json::array()},
           {"meshes", nlohmann::json::array()},
           {"accessors", nlohmann::json::array()},
           {"bufferViews", nlohmann::json::array()}};
}

// Appends the data to the shared buffer and returns the index of its accessor, which nodes and
// meshes refer to. The start is padded to a multiple of 4, as glTF wants offsets aligned to the
// component size: after three 16-bit indices, 6 bytes, the next data starts at 8. The padding is
// not part of either view's length.
int Gltf::accessor(const void* data, std::size_t bytes, nlohmann::json description) {
    while (buffer_.size() % 4) buffer_.push_back(0);
    const std::size_t offset = buffer_.size();
    buffer_.resize(offset + bytes);
    std::memcpy(buffer_.data() + offset, data, bytes);
    doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}});
    description["bufferView"] = doc["bufferViews"].size() - 1;
    doc["accessors"].push_back(description);
    return static_cast<int>(doc["accessors"].size() - 1);
}

// The values are flat, so the count is their number divided by the width of the type: six floats
// as VEC3 are 2 elements. A type other than the three named is taken as four wide.
int Gltf::floats(const std::vector<float>& values, const char* type) {
    const std::size_t width = std::strcmp(type, "SCALAR") == 0 ? 1
                              : std::strcmp(type, "VEC2") == 0 ? 2
                              : std::strcmp(type, "VEC3") == 0 ? 3
                                                               : 4;
    nlohmann::json description = {
        {"componentType", 5126}, {"count", values.size() / width}, {"type", type}};
    if (width != 2) {  // positions and animation inputs must give their bounds
        std::vector<float> low(width, 1e30f), high(width, -1e30f);
        // The remainder i % width picks the component. For VEC3 values 0 1 2 3 -1 5 the bounds are
        // 0 -1 2 and 3 1 5. Infinite values and NaN are left out of the bounds but still go into
        // the buffer.
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!std::isfinite(values[i])) continue;  // JSON has no infinities
            low[i % width] = std::min(low[i % width], values[i]);
            high[i % width] = std::max(high[i % width], values[i]);
        }
        description["min"] = low;
        description["max"] = high;
    }
    return accessor(values.data(), values.size() * sizeof(float), description);
}

int Gltf::indices(const std::vector<std::uint16_t>& values) {
    return accessor(values.data(), values.size() * sizeof(std::uint16_t),
                    {{"componentType", 5123}, {"count", values.size()}, {"type", "SCALAR"}});
}

// Works on a copy of the document, so the buffer entry and the removal of an empty meshes array do
// not touch doc, and more can be added before another call.
std::string Gltf::text() const {
    nlohmann::json out = doc;
    out["buffers"] = {{{"byteLength", buffer_.size()},
                       {"uri", "data:application/octet-stream;base64," + base64(buffer_)}}};
    if (out["meshes"].empty()) out.erase("meshes");
    return out.dump();
}

namespace {

// 3DS chunks: an id, the length including the six bytes of header, the payload.
struct Bytes {
    std::string data;
    // Writes the bytes of the value as they lie in memory, so the argument's type sets the width
    // of the field and the host has to be little-endian, as 3DS is. That is why the calls spell
    // out uint16_t and uint32_t.
    template <typename T>
    Bytes& put(T value) {
        data.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    // Includes the closing zero that ends a 3DS name. A bare literal would pick the template above
    // and write the pointer, so callers pass a std::string.
    Bytes& put(const std::string& text) {
        data.append(text.c_str(), text.size() + 1);
        return *this;
    }
    Bytes& put(const std::array<float, 3>& v) { return put(v[0]).put(v[1]).put(v[2]); }
    // The payload must be complete, as its size goes into the header: 2 bytes of payload give a
    // length of 8.
    Bytes& chunk(std::uint16_t id, const Bytes& payload) {
        put(id).put(static_cast<std::uint32_t>(6 + payload.data.size()));
        data += payload.data;
        return *this;
    }
};

// Makes the animation node of one object, with a key every 10 frames from 0. A track has 14 bytes
// before its keys and 18 per key, so two positions take 50 bytes, or 56 with the chunk header.
Bytes keyframerNode(std::uint16_t tag, std::uint16_t id, const std::string& name,
                    const std::vector<std::array<float, 3>>& positions) {
    Bytes header, track, node;
    header.put(name).put(std::uint16_t{0}).put(std::uint16_t{0}).put(std::uint16_t{0xFFFF});
    track.put(std::uint16_t{0}).put(std::uint32_t{0}).put(std::uint32_t{0});
    track.put(static_cast<std::uint32_t>(positions.size()));
    for (std::size_t k = 0; k < positions.size(); ++k)
        track.put(static_cast<std::uint32_t>(10 * k)).put(std::uint16_t{0}).put(positions[k]);
    node.chunk(0xB030, Bytes().put(id)).chunk(0xB010, header).chunk(0xB020, track);
    return Bytes().chunk(tag, node);
}

}  // namespace

std::string threeDs(const std::vector<ThreeDsCamera>& cameras,
                    const std::vector<ThreeDsLight>& lights, bool square) {
    Bytes editor;
    editor.chunk(0x3D3E, Bytes().put(std::uint32_t{3}));
    if (square) {
        Bytes vertices, faces;
        vertices.put(std::uint16_t{4});
        for (const std::array<float, 3>& v :
             {std::array<float, 3>{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}})
            vertices.put(v);
        faces.put(std::uint16_t{2});
        // Two triangles, 0 1 2 and 0 2 3, each followed by a zero. The loop variable is uint16_t
        // because put would write four bytes for an int.
        for (const std::uint16_t i : {0, 1, 2, 0, 0, 2, 3, 0}) faces.put(i);
        const Bytes mesh = Bytes().chunk(0x4110, vertices).chunk(0x4120, faces);
        editor.chunk(0x4000, Bytes().put(std::string("square")).chunk(0x4100, mesh));
    }
    for (const ThreeDsCamera& c : cameras) {
        Bytes camera;
        camera.put(c.position).put(c.target).put(0.0f).put(c.lens);
        editor.chunk(0x4000, Bytes().put(c.name).chunk(0x4700, camera));
    }
    for (const ThreeDsLight& l : lights) {
        Bytes light;
        light.put(l.position).chunk(0x0010, Bytes().put(l.color));
        editor.chunk(0x4000, Bytes().put(l.name).chunk(0x4600, light));
    }
    Bytes main;
    main.chunk(0x0002, Bytes().put(std::uint32_t{3})).chunk(0x3D3D, editor);
    Bytes keyframer;
    std::uint16_t id = 0;
    for (const ThreeDsCamera& c : cameras) {
        if (!c.moving) continue;
        // A moving camera goes one unit along x between frames 0 and 10, while its target gets a
        // single key and stays put. The two nodes share the camera's name and differ in tag and
        // id.
        const std::array<float, 3> later{c.position[0] + 1, c.position[1], c.position[2]};
        keyframer.data += keyframerNode(0xB003, id++, c.name, {c.position, later}).data;
        keyframer.data += keyframerNode(0xB004, id++, c.name, {c.target}).data;
    }
    // Without a moving camera the keyframer chunk is left out altogether, not written empty.
    if (!keyframer.data.empty()) main.chunk(0xB000, keyframer);
    return Bytes().chunk(0x4D4D, main).data;
}

// The fragments go in unescaped, so they must be well-formed XML. The unit is written with six
// decimals: 0.0254 becomes 0.025400.
std::string collada(double metre, const std::string& cameras, const std::string& lights,
                    const std::string& nodes) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<asset><unit name=\"unit\" meter=\"" +
           std::to_string(metre) +
           "\"/><up_axis>Y_UP</up_axis></asset>\n"
           "<library_cameras>" +
           cameras + "</library_cameras>\n<library_lights>" + lights +
           "</library_lights>\n"
           "<library_visual_scenes><visual_scene id=\"scene\">" +
           nodes +
           "</visual_scene></library_visual_scenes>\n"
           "<scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n";
}

std::string fbx(const std::string& objects, const std::string& connections) {
    return "; FBX 7.4.0 project file\n"
           "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
           "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
           "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",2\n"
           "\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n"
           "\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "\t}\n}\n"
           "Objects:  {\n" +
           objects + "}\nConnections:  {\n" + connections + "}\n";
}

// Looks for the OBJ folder inside, so an empty models directory counts as not installed. Tests
// skip when the result is empty.
std::string modelsDir() {
    const std::filesystem::path dir = ASSIMP_MODELS_DIR;
    return std::filesystem::is_directory(dir / "OBJ") ? dir.string() : std::string();
}

NodeArray nodesOf(Fn kind) {
    NodeArray out;
    for (const Node node : Scene::current().nodes())
        if (node.hasFn(kind)) out.push_back(node);
    return out;
}

Node named(const std::string& name) { return Scene::current().findNode(name); }

std::string nameOf(Node node) { return DependNodeFn(node).name().str(); }

// Reads three plugs by adding X, Y and Z to the name, so "translate" reads translateX, translateY
// and translateZ. The status of each read is dropped.
Double3 double3(Node node, const std::string& attribute) {
    Double3 out{};
    const DependNodeFn fn(node);
    for (int i = 0; i < 3; ++i)
        (void)fn.findPlug(attribute + std::string(1, "XYZ"[i])).getValue(out[i]);
    return out;
}

}  // namespace import_test
