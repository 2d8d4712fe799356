// Scene files refused with the message of each check that the other tests leave out, word for
// word: the reader reads the text where it stands, and every check must still say what and where.
#include <gtest/gtest.h>

#include <string>

#include "host/scene.h"
#include "host/scene_file.h"

namespace {

using namespace orvane;

// A row of the table: three pointers to string literals, which live as long as the program, so a
// row owns nothing. Rows are filled in by position, in the order label, input, expected message,
// and since the fields share one type the compiler accepts them swapped; a new row has to keep
// that order. The rows stand in alphabetical order of the label, which makes it easy to see
// whether a check already has one.
struct Refused {
    // Label that tells a failing row from its neighbours. It is handed to SCOPED_TRACE and
    // compared with nothing, so its wording is free, but two rows with the same label could not be
    // told apart in a failure report.
    const char* what;
    // The input, a raw string literal so that JSON's quotes need no escaping; a closing
    // parenthesis directly before a quote would end the literal early. What surrounds the mistake
    // matters as well. "trim curve short" carries a whole surface, with degree 1, two by two cvs
    // and two knots each way, so that the loader has no cause to stop before the curve, where
    // degree 3 asks for 3 + 1 = 4 cvs and the text has 2.
    const char* text;
    // The exact error expected. It starts with the file name and narrows down from there, to a
    // section or node, an attribute and the index of an element. Positions count from zero, so the
    // lambert of "parents not dag", second in its array, is node #1, and the fourth cv of "weight
    // not positive", the one with weight 0, is index 3. A number may come back in the loader's own
    // formatting: 1e39 is reported as 1e+39.
    const char* message;
};

// Each text breaks one rule; the message is the whole of what the loader says.
const Refused Cases[] = {
    {"active camera empty",
     R"({"format": "orvane-scene", "version": 1, "settings": {"activeCamera": ""}})",
     R"(bad.json: settings: activeCamera: expected a camera name or path)"},
    {"array flag not bool",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "note", "name": "n", "attributes": {"x": {"type": "message", "array": 1}}}]})",
     R"(bad.json: node "n" (#0): attribute "x": "array" must be true or false)"},
    {"attributes not object",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "transform", "name": "t", "attributes": []}]})",
     R"(bad.json: node "t" (#0): attributes: expected an object of attribute names and values, got an array)"},
    {"bad attribute name",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "transform", "name": "t", "attributes": {"a b": 1}}]})",
     R"(bad.json: node "t" (#0): attribute "a b": not a valid attribute name)"},
    {"bool expected",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "transform", "name": "t", "attributes": {"visibility": 1}}]})",
     R"(bad.json: node "t" (#0): attribute "visibility": expected true or false, got an integer)"},
    {"camera not camera",
     R"({"format": "orvane-scene", "version": 1, "settings": {"activeCamera": "l"}, "nodes": [{"type": "lambert", "name": "l"}]})",
     R"(bad.json: settings: activeCamera: "l" is not a camera)"},
    {"camera transform without",
     R"({"format": "orvane-scene", "version": 1, "settings": {"activeCamera": "t"}, "nodes": [{"type": "transform", "name": "t"}]})",
     R"(bad.json: settings: activeCamera: "t" is not a camera or a transform with a camera under it)"},
    {"cannot infer type",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "note", "name": "n", "attributes": {"x": null}}]})",
     R"(bad.json: node "n" (#0): attribute "x": cannot tell the type of a new attribute from null; write {"type": ..., "value": ...})"},
    {"connections not pairs",
     R"({"format": "orvane-scene", "version": 1, "nodes": [], "connections": [["a.b"]]})",
     R"(bad.json: connections: index 0: expected ["node.attribute", "node.attribute"])"},
    {"count below three",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "mesh", "name": "m", "attributes": {"points": [[0,0,0],[1,0,0],[0,1,0]], "polygonCounts": [2], "polygonConnects": [0, 1]}}]})",
     R"(bad.json: node "m" (#0): attribute "polygonCounts": index 0: a polygon needs at least 3 corners, got 2)"},
    {"degree below one",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "nurbsSurface", "name": "s", "attributes": {"degreeU": 0, "degreeV": 1, "cvCountU": 2, "cvCountV": 2, "cvs": [[0,0,0],[0,1,0],[1,0,0],[1,1,0]], "knotsU": [0, 1], "knotsV": [0, 1]}}]})",
     R"(bad.json: node "s" (#0): attribute "degreeU": must be at least 1, got 0)"},
    {"export options number",
     R"({"format": "orvane-scene", "version": 1, "settings": {"exportOptions": 4}})",
     R"(bad.json: settings: exportOptions: expected a string of "key=value;..." options)"},
    {"float out of range",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "mesh", "name": "m", "attributes": {"points": [[0,0,0],[1,0,0],[0,1,0]], "uValues": [1e39, 0, 0], "vValues": [0, 0, 0]}}]})",
     R"(bad.json: node "m" (#0): attribute "uValues": index 0: number out of range for a float: 1e+39)"},
    {"integer out of range",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "camera", "name": "c", "attributes": {"filmFit": 3000000000}}]})",
     R"(bad.json: node "c" (#0): attribute "filmFit": integer out of range: 3000000000)"},
    {"keyed topology",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "mesh", "name": "m", "attributes": {"points": [[0,0,0],[1,0,0],[0,1,0]], "polygonCounts": {"keys": [[1, [3]], [2, [3]]]}, "polygonConnects": [0, 1, 2]}}]})",
     R"(bad.json: node "m" (#0): attribute "polygonCounts": cannot be keyed: the mesh's topology is fixed)"},
    {"knot domain empty",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "nurbsSurface", "name": "s", "attributes": {"degreeU": 1, "degreeV": 1, "cvCountU": 2, "cvCountV": 2, "cvs": [[0,0,0],[0,1,0],[1,0,0],[1,1,0]], "knotsU": [0, 0], "knotsV": [0, 1]}}]})",
     R"(bad.json: node "s" (#0): attribute "knotsU": the knot domain is empty)"},
    {"knots decrease",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "nurbsSurface", "name": "s", "attributes": {"degreeU": 1, "degreeV": 1, "cvCountU": 2, "cvCountV": 2, "cvs": [[0,0,0],[0,1,0],[1,0,0],[1,1,0]], "knotsU": [1, 0], "knotsV": [0, 1]}}]})",
     R"(bad.json: node "s" (#0): attribute "knotsU": index 1: knots must not decrease)"},
    {"name with bar",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "transform", "name": "a|b"}]})",
     R"(bad.json: node "a|b" (#0): a node name cannot contain '|', '.', '[' or ']')"},
    {"node not object", R"({"format": "orvane-scene", "version": 1, "nodes": [7]})",
     R"(bad.json: node 0: expected an object, got an integer)"},
    {"nodes not array", R"({"format": "orvane-scene", "version": 1, "nodes": {}})",
     R"(bad.json: nodes: expected an array of nodes, got an object)"},
    {"normals without ids",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "mesh", "name": "m", "attributes": {"points": [[0,0,0],[1,0,0],[0,1,0]], "polygonCounts": [3], "polygonConnects": [0, 1, 2], "normalIds": [0, 0, 0]}}]})",
     R"(bad.json: node "m" (#0): attribute "normalIds": given without normals)"},
    {"not json object", R"([1, 2])", R"(bad.json: expected a JSON object, got an array)"},
    {"parents not dag",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "transform", "name": "t"}, {"type": "lambert", "name": "l", "parents": ["t"]}]})",
     R"(bad.json: node "l" (#1): node "l": a "lambert" is not a DAG node and cannot have a parent)"},
    {"plug bad index",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "transform", "name": "t"}, {"type": "shadingEngine", "name": "sg"}], "connections": [["t.message", "sg.ignoredLights[x]"]]})",
     R"(bad.json: connections: connection 0 (t.message -> sg.ignoredLights[x]): "sg.ignoredLights[x]": an element index must be [n] with n >= 0)"},
    {"plug not node attr",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "transform", "name": "t"}], "connections": [["t", "t.visibility"]]})",
     R"(bad.json: connections: connection 0 (t -> t.visibility): "t" is not of the form node.attribute)"},
    {"point wrong",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "mesh", "name": "m", "attributes": {"points": [[0, 0]]}}]})",
     R"(bad.json: node "m" (#0): attribute "points": index 0: expected [x, y, z] or [x, y, z, w], got 2 values)"},
    {"primitive not object",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "mesh", "name": "m", "primitive": 3}]})",
     R"(bad.json: node "m" (#0): primitive: expected an object, got an integer)"},
    {"range before start",
     R"({"format": "orvane-scene", "version": 1, "settings": {"playbackRange": [10, 2]}})",
     R"(bad.json: settings: playbackRange: end 2 is before start 10)"},
    {"range not pair",
     R"({"format": "orvane-scene", "version": 1, "settings": {"playbackRange": [1]}})",
     R"(bad.json: settings: playbackRange: expected [start, end])"},
    {"second key same frame",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "transform", "name": "t", "attributes": {"translateX": {"keys": [[1, 0], [1, 2]]}}}]})",
     R"(bad.json: node "t" (#0): attribute "translateX": key 1: a second key at frame 1)"},
    {"set member bad",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "shadingEngine", "name": "sg"}], "sets": {"sg": [4]}})",
     R"(bad.json: sets: set "sg": member 0: expected a node name, a |path or {"node": name or |path})"},
    {"set member no path",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "shadingEngine", "name": "sg"}], "sets": {"sg": ["|nowhere"]}})",
     R"(bad.json: sets: set "sg": member 0: no DAG path "|nowhere")"},
    {"set not a set",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "transform", "name": "t"}], "sets": {"t": []}})",
     R"(bad.json: sets: set "t": is not a set (shadingEngine or objectSet))"},
    {"sets not object", R"({"format": "orvane-scene", "version": 1, "nodes": [], "sets": []})",
     R"(bad.json: sets: expected an object of set names and member lists)"},
    {"settings not object", R"({"format": "orvane-scene", "version": 1, "settings": 3})",
     R"(bad.json: settings: expected an object, got an integer)"},
    {"string expected",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "camera", "name": "c", "attributes": {"imageName": 3}}]})",
     R"(bad.json: node "c" (#0): attribute "imageName": expected a string, got an integer)"},
    {"trim curve short",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "nurbsSurface", "name": "s", "attributes": {"degreeU": 1, "degreeV": 1, "cvCountU": 2, "cvCountV": 2, "cvs": [[0,0,0],[0,1,0],[1,0,0],[1,1,0]], "knotsU": [0, 1], "knotsV": [0, 1]}, "trims": [{"boundaries": [{"edges": [{"curves": [{"degree": 3, "cvs": [[0,0],[1,0]], "knots": [0,0,1,1]}]}]}]}]}]})", R"(bad.json: node "s" (#0): trims: region 0: boundary 0: edge 0: curve 0: cvs: a degree 3 curve needs at least 4 cvs, got 2)"},
    {"trim cv wrong",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "nurbsSurface", "name": "s", "attributes": {"degreeU": 1, "degreeV": 1, "cvCountU": 2, "cvCountV": 2, "cvs": [[0,0,0],[0,1,0],[1,0,0],[1,1,0]], "knotsU": [0, 1], "knotsV": [0, 1]}, "trims": [{"boundaries": [{"edges": [{"curves": [{"degree": 1, "cvs": [[0]], "knots": [0,1]}]}]}]}]}]})",
     R"(bad.json: node "s" (#0): trims: region 0: boundary 0: edge 0: curve 0: cvs: index 0: expected [u, v] or [u, v, w])"},
    {"trims not array",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "nurbsSurface", "name": "s", "attributes": {"degreeU": 1, "degreeV": 1, "cvCountU": 2, "cvCountV": 2, "cvs": [[0,0,0],[0,1,0],[1,0,0],[1,1,0]], "knotsU": [0, 1], "knotsV": [0, 1]}, "trims": {}}]})",
     R"(bad.json: node "s" (#0): trims: expected an array of regions)"},
    {"trims on mesh",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "mesh", "name": "m", "attributes": {"points": [[0,0,0],[1,0,0],[0,1,0]], "polygonCounts": [3], "polygonConnects": [0, 1, 2]}, "trims": []}]})",
     R"(bad.json: node "m" (#0): trims: only a nurbsSurface node has trims)"},
    {"uv pair wrong",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "mesh", "name": "m", "attributes": {"points": [[0,0,0],[1,0,0],[0,1,0]], "uvs": [[0, 0, 0]]}}]})",
     R"(bad.json: node "m" (#0): attribute "uvs": index 0: expected [u, v])"},
    {"uv values mismatch",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "mesh", "name": "m", "attributes": {"points": [[0,0,0],[1,0,0],[0,1,0]], "polygonCounts": [3], "polygonConnects": [0, 1, 2], "uValues": [0, 1], "vValues": [0]}}]})",
     R"(bad.json: node "m" (#0): attribute "vValues": has 1 values but uValues has 2)"},
    {"value and keys",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "transform", "name": "t", "attributes": {"tx": {"value": 1, "keys": [[1, 2]]}}}]})",
     R"(bad.json: node "t" (#0): attribute "tx": give either "value" or "keys", not both)"},
    {"vector wrong",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "mesh", "name": "m", "attributes": {"points": [[0,0,0],[1,0,0],[0,1,0]], "normals": [[0, 1]]}}]})",
     R"(bad.json: node "m" (#0): attribute "normals": index 0: expected [x, y, z], got 2 values)"},
    {"weight not positive",
     R"({"format": "orvane-scene", "version": 1, "nodes": [{"type": "nurbsSurface", "name": "s", "attributes": {"degreeU": 1, "degreeV": 1, "cvCountU": 2, "cvCountV": 2, "cvs": [[0,0,0],[0,1,0],[1,0,0],[1,1,0,0]], "knotsU": [0, 1], "knotsV": [0, 1]}}]})",
     R"(bad.json: node "s" (#0): attribute "cvs": index 3: weight must be greater than 0)"},
};

// Loads the rows one at a time and wants both a refusal and the exact message, so a text refused
// by some other check than the one its row is about fails too. In "camera not camera" the settings
// stand before the nodes, yet the message knows that "l" is no camera: the active camera has to be
// looked up once the nodes are known, whatever the order of the keys in the file.
TEST(SceneMessages, EachCheckSaysWhatAndWhere) {
    // The checks in the loop are EXPECT and not ASSERT, so a row that fails is reported and the
    // loop goes on; one run shows the full list of messages that a change to the loader has
    // altered.
    for (const Refused& c : Cases) {
        // Adds the label to failures raised until the end of this pass, as the place in the source
        // is the same for every row. The trace is dropped at the closing brace, before the next
        // row sets its own.
        SCOPED_TRACE(c.what);
        // A new scene for each row, because the rows reuse short names: "t", "m" and "s" are node
        // names in many of them. With one scene for the whole loop, nodes that a refused load had
        // already created could still be there for the next text. It is a local object, not
        // Scene::current(), and goes away at the end of the pass.
        Scene scene;
        // Empty at the start of each pass. Declared outside the loop it would keep the previous
        // row's message, and a loader that refused a text without saying why could be judged by
        // stale words.
        std::string error;
        // The text goes in directly and "bad.json" is the name to report, which is why the
        // expected messages start with it; changing it here means changing the table. Numbers that
        // do not fit must be refused, not clamped or wrapped round: 1e39 is above the float limit
        // of about 3.4e38, and 3000000000 is above the int limit of 2147483647.
        EXPECT_FALSE(loadSceneFromText(scene, c.text, "bad.json", error));
        // Compares whole strings by content, so an added full stop or a lost index fails the row,
        // where a search for part of the message would let it pass. It runs even if the load was
        // wrongly accepted. For the playback range [10, 2] the message has to give both numbers,
        // end 2 and start 10.
        EXPECT_EQ(error, c.message);
    }
}

}  // namespace
