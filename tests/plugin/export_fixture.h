// The render tests' scene and scratch folder, and exports through a translator of their own.
#pragma once

#include <string>

#include "plugin/translator.h"
#include "tests/render/render_fixture.h"

namespace quillet_test {

inline orvane::Status exportWith(RibTranslator& translator, const fs::path& file,
                                 const std::string& options) {
    return translator.writer(orvane::FileObject(file.string().c_str()), options.c_str(),
                             orvane::FileAccessMode::Export);
}

inline orvane::Status exportTo(const fs::path& file, const std::string& options) {
    RibTranslator translator;
    return exportWith(translator, file, options);
}

}  // namespace quillet_test
