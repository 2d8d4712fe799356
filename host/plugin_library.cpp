// Loading plug-in libraries: interface-version check, entry points, initialisation and unloading.
#include <dlfcn.h>

#include <cstring>

#include "host/plugin_data.h"
#include "host/scene.h"

namespace orvane {

namespace {

using EntryPoint = Status (*)(PluginObject);

std::string lastDlError() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

}  // namespace

bool PluginLibrary::load(const std::string& path, std::string& error) {
    if (handle_) {
        error = "plug-in " + path + ": this loader already holds " + path_;
        return false;
    }
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = "cannot load plug-in " + path + ": " + lastDlError();
        return false;
    }
    auto refuse = [&](const std::string& why) {
        dlclose(handle);
        error = why;
        return false;
    };
    dlerror();
    const auto* version = static_cast<const char*>(dlsym(handle, "orvaneInterfaceVersion"));
    if (!version) {
        return refuse("plug-in " + path +
                      " does not say which interface version it was built for (no "
                      "orvaneInterfaceVersion symbol)");
    }
    // The symbol is a character array; read at most a short, terminated text from it.
    const std::string versionText(version, strnlen(version, 32));
    if (versionText != ORVANE_INTERFACE_VERSION) {
        return refuse("plug-in " + path + " was built for interface version " + versionText +
                      "; this host speaks " ORVANE_INTERFACE_VERSION);
    }
    auto initialize = reinterpret_cast<EntryPoint>(dlsym(handle, "initializePlugin"));
    auto uninitialize = reinterpret_cast<EntryPoint>(dlsym(handle, "uninitializePlugin"));
    if (!initialize || !uninitialize) {
        return refuse("plug-in " + path + " has no " +
                      (!initialize && !uninitialize
                           ? std::string("initializePlugin or uninitializePlugin")
                       : !initialize ? std::string("initializePlugin")
                                     : std::string("uninitializePlugin")) +
                      " entry point");
    }

    auto data = std::make_unique<PluginData>();
    data->path = path;
    Status status = Status::Failure;
    std::string thrown;
    try {
        status = initialize(PluginObject(data.get()));
    } catch (const std::exception& e) {
        thrown = std::string(": ") + e.what();
    } catch (...) {
        thrown = ": unknown exception";
    }
    if (!ok(status)) {
        // Whatever it registered before failing must not outlive its code.
        deregisterTranslatorsOf(*data);
        return refuse("plug-in " + path + ": initializePlugin failed" + thrown);
    }
    handle_ = handle;
    path_ = path;
    data_ = std::move(data);
    return true;
}

PluginLibrary::~PluginLibrary() {
    if (!handle_) return;
    if (auto uninitialize = reinterpret_cast<EntryPoint>(dlsym(handle_, "uninitializePlugin"))) {
        try {
            uninitialize(PluginObject(data_.get()));
        } catch (...) {
            // A destructor cannot report; the registry clean-up below still runs.
        }
    }
    deregisterTranslatorsOf(*data_);
    dlclose(handle_);
}

const std::string& PluginLibrary::vendor() const {
    static const std::string none;
    return data_ ? data_->vendor : none;
}

const std::string& PluginLibrary::version() const {
    static const std::string none;
    return data_ ? data_->version : none;
}

}  // namespace orvane
