// The plug-in interface: file objects, the translator base, the plug-in accessor and the
// translator registry.
#include <algorithm>
#include <memory>

#include "host/internal/access.h"
#include "host/plugin_data.h"
#include "host/scene.h"

namespace orvane {

namespace {

// Keeps one list of file translators and gives plug-ins the accessor that fills it. The accessor
// reaches the host's record of its plug-in through the handle it was given; registering checks the
// request, then stores an entry tagged with that record's address. Lookups walk the list in
// registration order and hand out pointers into it. The clean-up for a plug-in selects entries by
// the same address, and has to run before the library is closed, because the entries still hold
// its creators.
struct Registration {
    TranslatorInfo info;
    // Null when the registering handle has no record; deregisterTranslatorsOf then never matches
    // the entry.
    const PluginData* owner;
};

// Registration order; entries stay where they are until deregistered, so find() pointers hold.
std::vector<std::unique_ptr<Registration>>& registry() {
    // Built on the first call, so code that runs during static initialisation finds the list
    // ready.
    static std::vector<std::unique_ptr<Registration>> entries;
    return entries;
}

}  // namespace

void FileObject::setFullName(const String& fullName) { fullName_ = fullName; }

String FileObject::name() const {
    const int slash = fullName_.rindex('/');
    if (slash < 0) return fullName_;
    // For "/a/b.so" the last slash is at 2 and the length is 7, so the indexes passed are 3 and 6.
    return fullName_.substring(slash + 1, static_cast<int>(fullName_.length()) - 1);
}

String FileObject::path() const {
    const int slash = fullName_.rindex('/');
    if (slash < 0) return String();
    return fullName_.substring(0, slash);
}

FileTranslator::~FileTranslator() = default;

// The base can neither read nor write: both calls fail, and canRead and canWrite below answer
// false to match.
Status FileTranslator::reader(const FileObject&, const String&, FileAccessMode) {
    return Status::Failure;
}

Status FileTranslator::writer(const FileObject&, const String&, FileAccessMode) {
    return Status::Failure;
}

bool FileTranslator::canRead() const { return false; }
bool FileTranslator::canWrite() const { return false; }
String FileTranslator::fileExtension() const { return String(); }
bool FileTranslator::canBeOpened() const { return true; }

FileKind FileTranslator::classifyFile(const FileObject&, const char*, short) const {
    return FileKind::NotMyFileType;
}

// Copies the identity into the host's record, so it outlives this accessor; a later accessor for
// the same plug-in overwrites it. The required version is recorded, not compared. A default-made
// handle has no record, which gives Failure when the caller asked for a status.
PluginFn::PluginFn(PluginObject object, const String& vendor, const String& version,
                   const String& requiredApiVersion, Status* status)
    : object_(object) {
    PluginData* data = pluginOf(object_);
    if (data) {
        data->vendor = vendor.str();
        data->version = version.str();
        data->apiVersion = requiredApiVersion.str();
    }
    if (status) *status = data ? Status::Success : Status::Failure;
}

String PluginFn::vendor() const {
    return pluginOf(object_) ? String(pluginOf(object_)->vendor) : String();
}
String PluginFn::version() const {
    return pluginOf(object_) ? String(pluginOf(object_)->version) : String();
}
String PluginFn::apiVersion() const {
    return pluginOf(object_) ? String(pluginOf(object_)->apiVersion) : String();
}

String PluginFn::name() const {
    if (!pluginOf(object_)) return String();
    // Borrows FileObject's splitting at the last slash, so the record's full path yields just the
    // file name.
    return FileObject(String(pluginOf(object_)->path)).name();
}

Status PluginFn::registerFileTranslator(const String& name, const char* pixmapName,
                                        TranslatorCreator creator, const char* optionsScriptName,
                                        const char* defaultOptions, bool requiresFullMel) {
    // Looked up before the checks because the refusal message names the plug-in that holds the
    // name.
    const TranslatorInfo* existing = name.empty() ? nullptr : TranslatorRegistry::find(name);
    if (name.empty() || !creator || existing) {
        if (PluginData* data = pluginOf(object_)) {
            // PluginLibrary::load appends this text to its error when initializePlugin then fails.
            // The first matching reason wins: empty name, null creator, duplicate. An existing
            // entry with an empty plugin field is reported as the host's.
            data->refused =
                name.empty() ? "a translator without a name"
                : !creator   ? "translator \"" + name.str() + "\" without a creator"
                             : "translator \"" + name.str() + "\" is registered already, by " +
                                 (existing && !existing->plugin.empty() ? existing->plugin.str()
                                                                        : std::string("the host"));
        }
        return Status::Failure;
    }
    auto entry = std::make_unique<Registration>();
    entry->info.name = name;
    entry->info.pixmapName = String(pixmapName);
    entry->info.creator = creator;
    entry->info.optionsScript = String(optionsScriptName);
    entry->info.defaultOptions = String(defaultOptions);
    entry->info.requiresFullMel = requiresFullMel;
    // The path is for messages; the owner pointer set next is what clean-up compares.
    entry->info.plugin = pluginOf(object_) ? String(pluginOf(object_)->path) : String();
    entry->owner = pluginOf(object_);
    registry().push_back(std::move(entry));
    return Status::Success;
}

Status PluginFn::deregisterFileTranslator(const String& name) {
    auto& entries = registry();
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const auto& e) { return e->info.name == name; });
    if (it == entries.end()) return Status::Failure;
    // Destroys the entry, so a pointer that find() returned for this name dangles from here on.
    entries.erase(it);
    return Status::Success;
}

const TranslatorInfo* TranslatorRegistry::find(const String& name) {
    for (const auto& e : registry())
        if (e->info.name == name) return &e->info;
    return nullptr;
}

std::vector<TranslatorInfo> TranslatorRegistry::all() {
    std::vector<TranslatorInfo> infos;
    // Copies, so the result can be walked while translators are being registered or removed.
    for (const auto& e : registry()) infos.push_back(e->info);
    return infos;
}

unsigned deregisterTranslatorsOf(const PluginData& data) {
    auto& entries = registry();
    const auto before = entries.size();
    // Compares addresses, not paths, so the record passed in must be the very one the plug-in's
    // handle carried.
    std::erase_if(entries, [&](const auto& e) { return e->owner == &data; });
    return static_cast<unsigned>(before - entries.size());
}

}  // namespace orvane
