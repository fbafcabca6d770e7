#include "settings_core.h"

#include "ordered_json.h"

#include <algorithm>

namespace velmora::store {

namespace {

// A file that can never be opened again is removed so that the desk can start over; the
// operation still fails, so the operator learns that the settings are gone.
[[noreturn]] void removeDamaged(FileAccess &file, const std::string &why)
{
    try {
        file.remove();
    } catch (const std::exception &e) {
        throw StoreError(StoreError::Kind::Failed, why + " The file could not be removed: " + e.what());
    }
    throw StoreError(StoreError::Kind::Removed, why);
}

} // namespace

SettingsFile::SettingsFile(FileAccess &file, DataProtector &protector) : m_file(file), m_protector(protector)
{
}

SettingsFile::Map SettingsFile::_load(Purpose purpose)
{
    m_file.removeStaleTemporaries();
    const FileContent content = m_file.read();
    if (content.status == FileContent::Status::Missing)
        return {};
    if (content.status == FileContent::Status::Unreadable) {
        // A write must not replace members it could not see; a read sees an empty store.
        if (purpose == Purpose::Write)
            throw StoreError(StoreError::Kind::Unreadable, "The settings file cannot be read: " + content.error);
        return {};
    }

    // What the protector throws besides DataDamaged (a key that is not at hand) passes on
    // and leaves the file as it is.
    Bytes plain;
    try {
        plain = m_protector.unprotect(content.bytes);
    } catch (const DataDamaged &e) {
        removeDamaged(m_file, e.what());
    }
    JsonMembers members;
    try {
        members = parseJsonObject(decodeUtf8Strictly(plain));
    } catch (const std::runtime_error &e) {
        removeDamaged(m_file, e.what());
    }

    Map map;
    map.reserve(members.size());
    for (auto &[name, value] : members) {
        if (value)
            map.emplace_back(std::move(name), std::move(*value));
    }
    return map;
}

void SettingsFile::_save(const Map &map)
{
    // A protector that cannot seal (no key at hand) throws its own error, passed on as is.
    const Bytes sealed = m_protector.protect(encodeUtf8(encodeJsonObject(map)));
    try {
        m_file.makeFolders();
        m_file.replace(sealed);
    } catch (const std::runtime_error &e) {
        throw StoreError(StoreError::Kind::Failed, e.what());
    }
}

std::optional<Text> SettingsFile::read(const Text &key)
{
    const Map map = _load(Purpose::Read);
    const auto it = std::find_if(map.begin(), map.end(), [&k = key](const auto &m) { return m.first == k; });
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

void SettingsFile::write(const std::vector<Change> &changes)
{
    Map map = _load(Purpose::Write);
    bool changed = false;
    for (const auto &[key, value] : changes) {
        const auto it = std::find_if(map.begin(), map.end(), [&k = key](const auto &m) { return m.first == k; });
        if (value) {
            // Saved even when the text is the same: a write drops the members that are not texts.
            if (it == map.end())
                map.emplace_back(key, *value);
            else
                it->second = *value;
            changed = true;
        } else if (it != map.end()) {
            map.erase(it);
            changed = true;
        }
    }
    // Only removals of keys that were not stored: the file stays untouched.
    if (changed)
        _save(map);
}

} // namespace velmora::store
