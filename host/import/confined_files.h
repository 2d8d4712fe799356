// The files a model may read: its own and those in its folder, reached through assimp's file
// system interface.
#pragma once

#include <assimp/DefaultIOSystem.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane {

// Assimp's default file system, limited to the folder of one model (the folder of the name it
// was given, and of the file that name leads to): a file whose path resolves
// (after "..", links and the current folder) outside that folder, or that is no regular file, is
// neither opened nor said to exist, and its name is kept for the message. A model may name
// textures, buffers and material libraries; without this a model could read any file its user
// may read ("../../etc/passwd" as a glTF buffer).
class ConfinedFiles : public Assimp::DefaultIOSystem {
  public:
    explicit ConfinedFiles(const std::string& modelFile);

    bool Exists(const char* file) const override;
    Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;

    // The files refused so far, each once, as the model named them.
    const std::vector<std::string>& refused() const { return refused_; }

  private:
    bool allowed(const char* file) const;

    std::filesystem::path model_;                 // canonical
    std::vector<std::filesystem::path> folders_;  // canonical
    mutable std::vector<std::string> refused_;
};

}  // namespace orvane
