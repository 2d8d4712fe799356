// Attribute values from text as a user types it on the command line, read as the scene reader
// reads a value of the attribute's type.
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>

#include "host/internal/scene_impl.h"
#include "host/scene_file.h"
#include "host/scene_loader.h"

namespace orvane {

using namespace sceneload;

namespace {

// Command-line text as JSON for an attribute of `type`: bare words for booleans, lists of numbers
// separated by blanks or commas for triples and arrays, anything else read as JSON.
Json textAsJson(const std::string& text, AttrType type) {
    if (type == AttrType::String) return text;
    if (type == AttrType::Bool) {
        std::string word = text;
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (word == "true" || word == "1" || word == "yes" || word == "on") return true;
        if (word == "false" || word == "0" || word == "no" || word == "off") return false;
        return text;
    }
    // One number, or the mark of one too large, as the scene reader would see it.
    auto word = [](const std::string& w, Json& out) {
        JsonReader r(&out);
        if (Json::sax_parse(w, &r)) return out.is_number();
        if (r.overflow().empty() || r.overflow().size() != w.size()) return false;
        out = std::string(OverflowMark) + w;
        return true;
    };
    Json j;
    JsonReader reader(&j);
    const bool parsed = Json::sax_parse(text, &reader);
    const bool wantsArray =
        type != AttrType::Int && type != AttrType::Double && type != AttrType::Time;
    if (parsed && (j.is_array() || !wantsArray)) return j;
    if (wantsArray) {
        std::string list = text;
        std::replace(list.begin(), list.end(), ',', ' ');
        std::istringstream words(list);
        Json numbers = Json::array();
        for (std::string w; words >> w;) {
            Json n;
            if (!word(w, n)) return text;
            numbers.push_back(n);
        }
        return numbers;
    }
    Json n;
    return word(text, n) ? n : Json(text);
}

}  // namespace

bool setAttributeFromText(Scene& scene, const std::string& target, const std::string& text,
                          std::string& error) {
    const std::size_t bar = target.rfind('|');
    const std::size_t dot = target.find('.', bar == std::string::npos ? 0 : bar);
    if (dot == std::string::npos || dot == 0 || dot + 1 == target.size()) {
        error = "\"" + quoteCut(target) + "\" is not of the form node.attribute";
        return false;
    }
    const std::string nodeName = target.substr(0, dot), attribute = target.substr(dot + 1);
    const Node node = scene.findNode(String(nodeName));
    if (node.isNull()) {
        error = "no node \"" + quoteCut(nodeName) + "\"";
        return false;
    }
    const AttributeData* declared = dataOf(node)->findAttribute(attribute);
    if (!declared) {
        error =
            "node \"" + quoteCut(nodeName) + "\" has no attribute \"" + quoteCut(attribute) + "\"";
        return false;
    }
    const std::string source = "attribute \"" + quoteCut(target) + "\"";
    try {
        if (declared->type == AttrType::String) {
            // The text itself, byte for byte.
            if (text.find('\0') != std::string::npos) {
                error = source + ": a string cannot contain a NUL character";
                return false;
            }
            scene.set(node, String(attribute), text);
            return true;
        }
        // Other types read the text as the scene reader reads a value; what is not valid UTF-8
        // can only be a string there, whose characters no message quotes.
        const std::string json =
            textAsJson(text, declared->type).dump(-1, ' ', false, Json::error_handler_t::replace);
        jsontext::Document value;
        if (!value.parse(json, MaxNesting)) {
            error = source + ": nested deeper than " + std::to_string(MaxNesting) + " levels";
            return false;
        }
        Loader parser(scene, source);
        scene.set(node, String(attribute), parser.valueOf(value.root(), declared->type));
    } catch (const LoadFailure& e) {
        error = e.message;
        return false;
    } catch (const SceneError& e) {
        error = e.message;
        return false;
    }
    return true;
}

}  // namespace orvane
