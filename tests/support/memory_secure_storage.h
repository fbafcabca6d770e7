#pragma once
// The secure store's plugin kept in memory, for screens under test: no file, no key.

#include <velmora/plugins/secure_storage_plugin.h>

#include <map>
#include <optional>

namespace velmora::test {

class MemorySecureStorage : public plugins::SecureStoragePlugin {
public:
    std::map<QString, QString> values;
    int reads = 0;          // lets tests tell that no read happened
    bool failReads = false; // every read fails as an unreadable file does
    plugins::SecureStorageError::Kind failKind = plugins::SecureStorageError::Kind::Failed;
    int multiKeyWrites = 0;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        if (failReads)
            throw plugins::SecureStorageError("the settings file cannot be read", failKind);
        const auto it = values.find(key);
        co_return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }

    QCoro::Task<> write(QString key, std::optional<QString> value) override
    {
        if (value)
            values[key] = *value;
        else
            values.erase(key);
        co_return;
    }

    QCoro::Task<> writeMany(std::vector<plugins::SecureStorageChange> changes) override
    {
        ++multiKeyWrites;
        for (auto &[key, value] : changes)
            co_await write(key, value);
    }
};

} // namespace velmora::test
