/*
 * Turns the scene's array values into little-endian bytes and back, and picks the element format
 * for each. One table ties every format to its name, element size and attribute type, and the
 * lookups read from it. On the way out, Writer::append asks storageOf for the format, pads the
 * file and encodes the elements block by block. On the way in, decodeAt fills an array that
 * already has room, for which emptyArray gives the starting type. A Writer keeps its file open
 * from the first append to finish(), which has to come after the last append.
 */
#include "host/scene_buffers.h"

#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

namespace orvane::buffers {

namespace {

struct StorageInfo {
    Storage storage;
    const char* name;
    std::size_t bytes;
    AttrType type;
};

// Rows follow the order of the Storage enumerators, because info() uses the enumerator's number as
// the index. A new format needs its row at the matching position, or lookups would return another
// format's name and size.
constexpr StorageInfo Storages[] = {
    {Storage::Int32, "int32", 4, AttrType::IntArray},
    {Storage::Float32, "float32", 4, AttrType::FloatArray},
    {Storage::Float64, "float64", 8, AttrType::DoubleArray},
    {Storage::Float64x3, "float64x3", 24, AttrType::PointArray},
    {Storage::Float64x4, "float64x4", 32, AttrType::PointArray},
    {Storage::Float32x3, "float32x3", 12, AttrType::VectorArray},
};

const StorageInfo& info(Storage storage) { return Storages[static_cast<int>(storage)]; }

// A little-endian number of type T at p.
template <typename T>
T load(const unsigned char* p) {
    static_assert(sizeof(T) == 4 || sizeof(T) == 8);
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    Bits bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // memcpy is used because p need not be aligned for T.
        std::memcpy(&bits, p, sizeof bits);
    } else {
        // The lowest byte comes first: 01 02 00 00 gives 1 + (2 << 8) = 513 whatever the host's
        // byte order.
        for (std::size_t i = 0; i < sizeof bits; ++i) bits |= static_cast<Bits>(p[i]) << (8 * i);
    }
    return std::bit_cast<T>(bits);
}

template <typename T>
void store(unsigned char* p, T value) {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    const Bits bits = std::bit_cast<Bits>(value);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &bits, sizeof bits);
    } else {
        for (std::size_t i = 0; i < sizeof bits; ++i)
            p[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
}

}  // namespace

const char* storageName(Storage storage) { return info(storage).name; }

// The match is exact, case included. An unknown name leaves `storage` untouched.
bool storageFromName(std::string_view name, Storage& storage) {
    for (const StorageInfo& s : Storages) {
        if (name == s.name) {
            storage = s.storage;
            return true;
        }
    }
    return false;
}

std::size_t elementBytes(Storage storage) { return info(storage).bytes; }

AttrType attrTypeOf(Storage storage) { return info(storage).type; }

// A type can have more than one storage: PointArray fits both Float64x3 and Float64x4, DoubleArray
// fits Float64 alone.
bool fits(Storage storage, AttrType type) { return info(storage).type == type; }

// Names are joined in table order. A type that no row has, such as Bool, gives an empty string.
std::string storagesFor(AttrType type) {
    std::string out;
    for (const StorageInfo& s : Storages) {
        if (s.type != type) continue;
        if (!out.empty()) out += " or ";
        out += std::string("\"") + s.name + "\"";
    }
    return out;
}

Value emptyArray(Storage storage) {
    switch (storage) {
        case Storage::Int32:
            return IntArray();
        case Storage::Float32:
            return FloatArray();
        case Storage::Float64:
            return DoubleArray();
        case Storage::Float64x3:
        case Storage::Float64x4:
            return PointArray();
        case Storage::Float32x3:
            return FloatVectorArray();
    }
    return IntArray();
}

// std::get throws std::bad_variant_access when `out` holds another type, but lengths are not
// checked here: at + count must not pass the end of the array, and p must have `count` whole
// elements behind it.
void decodeAt(const unsigned char* p, std::size_t count, Storage storage, Value& out,
              std::size_t at) {
    switch (storage) {
        case Storage::Int32: {
            int* v = std::get<IntArray>(out).data() + at;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(v, p, count * 4);
            } else {
                for (std::size_t i = 0; i < count; ++i)
                    v[i] = static_cast<int>(load<std::uint32_t>(p + 4 * i));
            }
            break;
        }
        case Storage::Float32: {
            float* v = std::get<FloatArray>(out).data() + at;
            for (std::size_t i = 0; i < count; ++i) v[i] = load<float>(p + 4 * i);
            break;
        }
        case Storage::Float64: {
            double* v = std::get<DoubleArray>(out).data() + at;
            for (std::size_t i = 0; i < count; ++i) v[i] = load<double>(p + 8 * i);
            break;
        }
        case Storage::Float64x3:
        case Storage::Float64x4: {
            Point* v = std::get<PointArray>(out).data() + at;
            // Without stored weights a point takes 24 bytes instead of 32, and w becomes 1, the
            // value that storageOf leaves out.
            const bool weight = storage == Storage::Float64x4;
            const std::size_t stride = weight ? 32 : 24;
            for (std::size_t i = 0; i < count; ++i, p += stride) {
                v[i] = Point{load<double>(p), load<double>(p + 8), load<double>(p + 16),
                             weight ? load<double>(p + 24) : 1.0};
            }
            break;
        }
        case Storage::Float32x3: {
            FloatVector* v = std::get<FloatVectorArray>(out).data() + at;
            for (std::size_t i = 0; i < count; ++i, p += 12)
                v[i] = FloatVector{load<float>(p), load<float>(p + 4), load<float>(p + 8)};
            break;
        }
    }
}

bool storageOf(const Value& value, Storage& storage, std::size_t& count) {
    if (const auto* v = std::get_if<IntArray>(&value)) {
        storage = Storage::Int32;
        count = v->size();
    } else if (const auto* f = std::get_if<FloatArray>(&value)) {
        storage = Storage::Float32;
        count = f->size();
    } else if (const auto* d = std::get_if<DoubleArray>(&value)) {
        storage = Storage::Float64;
        count = d->size();
    } else if (const auto* points = std::get_if<PointArray>(&value)) {
        // One weight other than 1 makes the whole array store four numbers per point. 100 points
        // take 2400 bytes when all weights are 1, else 3200. A NaN weight also differs from 1, so
        // it is kept.
        bool weights = false;
        for (const Point& p : *points) weights = weights || p.w != 1.0;
        storage = weights ? Storage::Float64x4 : Storage::Float64x3;
        count = points->size();
    } else if (const auto* vectors = std::get_if<FloatVectorArray>(&value)) {
        storage = Storage::Float32x3;
        count = vectors->size();
    } else {
        return false;
    }
    return true;
}

// Closes a file that finish() has not closed, without reporting errors. finish() sets file_ to
// null, so nothing is closed twice.
Writer::~Writer() {
    if (file_) std::fclose(file_);
}

bool Writer::write(const void* data, std::size_t bytes) {
    // A failure sticks: after a partial write, size_ no longer tells where the file really ends,
    // so later offsets would be wrong.
    if (failed_) return false;
    if (bytes && std::fwrite(data, 1, bytes, file_) != bytes) failed_ = true;
    size_ += bytes;
    return !failed_;
}

bool Writer::append(const Value& value, std::uint64_t& offset) {
    Storage storage;
    std::size_t count = 0;
    if (!storageOf(value, storage, count)) return false;
    // The file is opened for the first array, so a writer that gets none creates no file and
    // used() stays false.
    if (!file_) {
        file_ = std::fopen(path_.c_str(), "wb");
        if (!file_) return false;
        opened_ = true;
    }
    static const unsigned char zeros[8] = {};
    // At 12 bytes this adds (8 - 4) % 8 = 4 zeros. At 16 it adds none, as the outer % 8 turns 8
    // into 0.
    if (!write(zeros, (8 - size_ % 8) % 8)) return false;
    offset = size_;
    // Encoded a block at a time, so that a large array is never copied whole.
    constexpr std::size_t Block = 1 << 16;
    std::vector<unsigned char> block;
    const std::size_t bytes = elementBytes(storage);
    block.resize(Block * bytes);
    // 100000 elements go out as 65536 and then 34464. An empty array skips the loop but still gets
    // an offset.
    for (std::size_t start = 0; start < count; start += Block) {
        const std::size_t n = std::min(Block, count - start);
        unsigned char* p = block.data();
        for (std::size_t i = start; i < start + n; ++i) {
            // The visitor has to compile for every alternative of Value. Those that are no array
            // do nothing here, and storageOf has already turned them away.
            std::visit(
                [&](const auto& array) {
                    using T = std::decay_t<decltype(array)>;
                    if constexpr (std::is_same_v<T, IntArray>) {
                        store(p, static_cast<std::uint32_t>(array[i]));
                    } else if constexpr (std::is_same_v<T, FloatArray> ||
                                         std::is_same_v<T, DoubleArray>) {
                        store(p, array[i]);
                    } else if constexpr (std::is_same_v<T, PointArray>) {
                        store(p, array[i].x);
                        store(p + 8, array[i].y);
                        store(p + 16, array[i].z);
                        if (storage == Storage::Float64x4) store(p + 24, array[i].w);
                    } else if constexpr (std::is_same_v<T, FloatVectorArray>) {
                        store(p, array[i].x);
                        store(p + 4, array[i].y);
                        store(p + 8, array[i].z);
                    }
                },
                value);
            p += bytes;
        }
        if (!write(block.data(), n * bytes)) return false;
    }
    return true;
}

bool Writer::finish() {
    if (!file_) return !failed_;
    // The stream's error state is read before fclose, after which file_ cannot be used. fclose
    // runs even when the flush failed, so the file is released either way.
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return flushed && closed && !failed_;
}

}  // namespace orvane::buffers
