#include "devices/mesh_library.h"

#include <sys/stat.h>

#include <cstdlib>

#include <map>
#include <mutex>

#include "formats/mesh_file.h"

namespace tarnsim {
namespace {

// What identifies a file's contents without reading it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified_ns = 0;
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified_ns == o.modified_ns;
    }
};

struct Library {
    std::mutex mutex;
    // Weak: a mesh goes when no cell holds it any longer.
    std::map<std::string, std::pair<FileStamp, std::weak_ptr<const meshes::MeshShape>>> meshes;
};

Library& library() {
    static Library* instance = new Library;  // never destroyed: meshes may outlive other statics
    return *instance;
}

}  // namespace

Expected<std::shared_ptr<const meshes::MeshShape>> load_mesh(const std::string& path) {
    struct stat info;
    const bool stamped = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    FileStamp stamp;
    if (stamped) {
        stamp = {info.st_dev, info.st_ino, info.st_size,
                 (long long)info.st_mtim.tv_sec * 1000000000LL + (long long)info.st_mtim.tv_nsec};
    }
    // One entry a file, however its path is written.
    std::string key = path;
    if (char* real = stamped ? ::realpath(path.c_str(), nullptr) : nullptr) {
        key = real;
        std::free(real);
    }
    Library& l = library();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (stamped) {
        auto it = l.meshes.find(key);
        if (it != l.meshes.end() && it->second.first == stamp)
            if (auto shape = it->second.second.lock()) return shape;
    }
    meshes::TriangleMesh mesh;
    TARN_TRY(read_mesh_file(path, mesh));
    auto shape = std::make_shared<const meshes::MeshShape>(std::move(mesh));
    if (stamped) l.meshes[key] = {stamp, shape};
    // Entries whose meshes are gone make room.
    for (auto it = l.meshes.begin(); it != l.meshes.end();)
        it = it->second.second.expired() ? l.meshes.erase(it) : std::next(it);
    return shape;
}

}  // namespace tarnsim
