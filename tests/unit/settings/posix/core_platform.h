#pragma once
// The Linux file access and protector for the core's shared cases, over a temporary folder.

#include "earlier_format.h"
#include "posix_file_access.h"
#include "sealed_protector.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace velmora::store {

struct DamagedCase {
    std::string what;
    Bytes bytes;
};

class CorePlatform {
public:
    CorePlatform() = default;
    ~CorePlatform() { std::filesystem::remove_all(_root); }

    FileAccess &file() { return _file; }
    DataProtector &protector() { return _protector; }
    const std::string &root() const { return _root; }
    const std::string &path() const { return _path; }

    void putBytes(const Bytes &bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(_path).parent_path());
        std::ofstream(_path, std::ios::binary | std::ios::trunc) << bytes;
    }
    bool folderExists() const { return std::filesystem::exists(_root + "/Co"); }
    size_t filesInFolder() const
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto &entry :
             std::filesystem::directory_iterator(std::filesystem::path(_path).parent_path()))
            ++n;
        return n;
    }
    // A folder where the file belongs: permissions would not stop root, who runs the tests.
    void makeUnreadable() { std::filesystem::create_directories(_path + "/inside"); }

    std::vector<DamagedCase> damagedCases()
    {
        SealedProtector otherUser({{KeySource::KeyFile, SealedProtector::generateKey()}}, KeySource::KeyFile);
        const auto flipped = [&](size_t at) {
            Bytes b = _protector.protect(R"({"host":"db"})");
            b[at] = char(b[at] ^ 1);
            return b;
        };
        const Bytes sealed = _protector.protect(R"({"host":"db"})");
        return {
            {"random bytes", "not sealed at all"},
            {"empty file", ""},
            {"another user's key", otherUser.protect(R"({"host":"db"})")},
            {"one flipped bit in the content", flipped(sealed.size() / 2 + 10)},
            {"one flipped bit in the key id", flipped(6)},
            {"an earlier release's file under another key", test::sealEarlier(SealedProtector::generateKey(), "{}")},
            {"not UTF-8", _protector.protect("{\"host\":\"\xff\xfe\"}")},
            {"overlong UTF-8", _protector.protect("{\"host\":\"\xc0\xaf\"}")},
            {"not JSON", _protector.protect("host=db")},
            {"JSON array", _protector.protect(R"(["host","db"])")},
        };
    }

private:
    static std::string makeRoot()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-core-XXXXXX").string();
        return ::mkdtemp(pattern.data());
    }

    std::string _root = makeRoot();
    std::string _path = _root + "/Co/Product/store.dat";
    PosixFileAccess _file{_path};
    // No earlier Secret Service entry here: that source has answered that it holds none.
    SealedProtector _protector{{{KeySource::KeyFile, SealedProtector::generateKey()},
                                {KeySource::EarlierSecretService, std::nullopt}},
                               KeySource::KeyFile};
};

} // namespace velmora::store
