/*
 * Each CorePlatform owns a fresh directory and hands out a file access and a protector that keep
 * one path and one key for its lifetime. A test works through those two, or plants raw content
 * with putBytes to see how reading copes. The destructor deletes the whole tree, so the references
 * must not outlive the object.
 */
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
    ~CorePlatform() { std::filesystem::remove_all(m_root); }

    FileAccess &file() { return m_file; }
    DataProtector &protector() { return m_protector; }
    const std::string &root() const { return m_root; }
    const std::string &path() const { return m_path; }

    void putBytes(const Bytes &bytes)
    {
        // The folders come first because ofstream creates none and would fail to open the file.
        std::filesystem::create_directories(std::filesystem::path(m_path).parent_path());
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << bytes;
    }
    bool folderExists() const { return std::filesystem::exists(m_root + "/Co"); }
    // Counts the store's file and any temporary ones beside it, without descending. The folder
    // must exist, or directory_iterator throws.
    size_t filesInFolder() const
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto &entry :
             std::filesystem::directory_iterator(std::filesystem::path(m_path).parent_path()))
            ++n;
        return n;
    }
    // A folder where the file belongs: permissions would not stop root, who runs the tests.
    void makeUnreadable() { std::filesystem::create_directories(m_path + "/inside"); }

    std::vector<DamagedCase> damagedCases()
    {
        SealedProtector otherUser({{KeySource::KeyFile, SealedProtector::generateKey()}}, KeySource::KeyFile);
        const auto flipped = [&](size_t at) {
            // Seals anew for each call, then flips the lowest bit of one byte. Offset 6 lies in
            // the key id, which starts at 5, after "VLS2" and the source letter.
            Bytes b = m_protector.protect(R"({"host":"db"})");
            b[at] = char(b[at] ^ 1);
            return b;
        };
        const Bytes sealed = m_protector.protect(R"({"host":"db"})");
        // The last four are sealed with the right key, so they decrypt and must fail on their
        // text; \xc0\xaf is a two-byte spelling of "/".
        return {
            {"random bytes", "not sealed at all"},
            {"empty file", ""},
            {"another user's key", otherUser.protect(R"({"host":"db"})")},
            {"one flipped bit in the content", flipped(sealed.size() / 2 + 10)},
            {"one flipped bit in the key id", flipped(6)},
            {"an earlier release's file under another key", test::sealEarlier(SealedProtector::generateKey(), "{}")},
            {"not UTF-8", m_protector.protect("{\"host\":\"\xff\xfe\"}")},
            {"overlong UTF-8", m_protector.protect("{\"host\":\"\xc0\xaf\"}")},
            {"not JSON", m_protector.protect("host=db")},
            {"JSON array", m_protector.protect(R"(["host","db"])")},
        };
    }

private:
    static std::string makeRoot()
    {
        // mkdtemp fills in the X characters in place, so it needs a writable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-core-XXXXXX").string();
        return ::mkdtemp(pattern.data());
    }

    // Members initialise in this order, and the path and file access build on the ones before.
    std::string m_root = makeRoot();
    std::string m_path = m_root + "/Co/Product/store.dat";
    PosixFileAccess m_file{m_path};
    // No earlier Secret Service entry here: that source has answered that it holds none.
    SealedProtector m_protector{
        {{KeySource::KeyFile, SealedProtector::generateKey()}, {KeySource::EarlierSecretService, std::nullopt}},
        KeySource::KeyFile};
};

} // namespace velmora::store
