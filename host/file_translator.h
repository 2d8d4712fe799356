// File translators: the file object, the translator base class a plug-in derives from, the registry
// of registered translators, and the files an output may not replace.
#pragma once

#include <vector>

#include "host/strings_time.h"

namespace orvane {

// Tells the host that a plug-in finished writing a file, so the host can report what was written.
void notifyFileWritten(const String& fileName);

// Files no output may replace: the scene or model being read, the program, the host library and
// the loaded plug-in libraries (the host adds these itself). `what` says what the file is.
void protectFromOutput(const String& fileName, const String& what);
// Why `fileName` must not be written ("it is the scene file being read"), or empty when it may.
// Names are compared as the files they reach (links followed), not as text.
String outputRefusal(const String& fileName);

class FileObject {
  public:
    FileObject() = default;
    explicit FileObject(const String& fullName) { setFullName(fullName); }
    void setFullName(const String& fullName);
    String fullName() const { return fullName_; }
    // The name without its directory.
    String name() const;
    // The directory part, ending with "/"; empty for a bare name.
    String path() const;

  private:
    String fullName_;
};

enum class FileAccessMode { Unknown, New, Open, Save, Import, Export, Reference };
enum class FileKind { IsMyFileType = 0, CouldBeMyFileType = 1, NotMyFileType = 2 };

// Base of every file translator a plug-in registers. The virtual operations stand in this slot
// order: destructor, reader, writer, canRead, canWrite, fileExtension, canBeOpened, classifyFile.
class FileTranslator {
  public:
    FileTranslator() = default;
    FileTranslator(const FileTranslator&) = delete;
    FileTranslator& operator=(const FileTranslator&) = delete;
    virtual ~FileTranslator();
    virtual Status reader(const FileObject& file, const String& options, FileAccessMode mode);
    virtual Status writer(const FileObject& file, const String& options, FileAccessMode mode);
    virtual bool canRead() const;          // false
    virtual bool canWrite() const;         // false
    virtual String fileExtension() const;  // empty
    virtual bool canBeOpened() const;      // true
    virtual FileKind classifyFile(const FileObject& file, const char* buffer, short size) const;
};

using TranslatorCreator = FileTranslator* (*)();

// What the host knows of a registered translator.
struct TranslatorInfo {
    String name;
    String pixmapName;
    TranslatorCreator creator = nullptr;
    String optionsScript;
    String defaultOptions;
    bool requiresFullMel = false;
    String plugin;  // the library that registered it
};

class TranslatorRegistry {
  public:
    static const TranslatorInfo* find(const String& name);
    static std::vector<TranslatorInfo> all();
};

}  // namespace orvane
