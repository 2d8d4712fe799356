// RibTranslator's construction, identity operations and creator.
#include "plugin/translator.h"

#include <cstring>
#include <new>

const orvane::String renderManMagic("##RenderMan");

RibTranslator::RibTranslator() = default;

RibTranslator::~RibTranslator() = default;

bool RibTranslator::canRead() const { return false; }

bool RibTranslator::canWrite() const { return true; }

orvane::String RibTranslator::fileExtension() const { return "rib"; }

orvane::FileKind RibTranslator::classifyFile(const orvane::FileObject&, const char* buffer,
                                             short size) const {
    if (size < static_cast<int>(renderManMagic.length()) || buffer == nullptr)
        return orvane::FileKind::NotMyFileType;
    if (std::memcmp(buffer, renderManMagic.asChar(), renderManMagic.length()) == 0)
        return orvane::FileKind::IsMyFileType;
    return orvane::FileKind::NotMyFileType;
}

orvane::FileTranslator* createTranslator() {
    // The fields' strings allocate too, so a failed allocation may also come as an exception.
    try {
        return new (std::nothrow) RibTranslator();
    } catch (...) {
        return nullptr;
    }
}
