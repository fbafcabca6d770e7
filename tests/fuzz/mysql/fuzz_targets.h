#pragma once
// Fuzz entry points of the MySQL protocol layer. Each takes arbitrary bytes and must end
// cleanly: decoders may throw only the client's own error types, never read out of bounds.
// Built as one libFuzzer program per target (fuzz preset) and, in every build, as the
// corpus replay test.

#include <cstddef>
#include <cstdint>

namespace velmora::fuzz {

using Target = int (*)(const std::uint8_t *data, std::size_t size);

struct NamedTarget {
    const char *name;
    Target run;
};

int fuzzSplitter(const std::uint8_t *data, std::size_t size);
int fuzzFieldCodecs(const std::uint8_t *data, std::size_t size);
int fuzzGenericPacket(const std::uint8_t *data, std::size_t size);
int fuzzInitialHandshake(const std::uint8_t *data, std::size_t size);
int fuzzAuthSwitchRequest(const std::uint8_t *data, std::size_t size);
int fuzzColumnCount(const std::uint8_t *data, std::size_t size);
int fuzzColumnDefinition(const std::uint8_t *data, std::size_t size);
int fuzzResultSetRow(const std::uint8_t *data, std::size_t size);
int fuzzExchange(const std::uint8_t *data, std::size_t size);
int fuzzServerSession(const std::uint8_t *data, std::size_t size);

// What one query of the session target may buffer.
inline constexpr long long sessionResultLimit = 64 * 1024;

inline constexpr NamedTarget targets[] = {
    {"splitter", fuzzSplitter},
    {"field_codecs", fuzzFieldCodecs},
    {"generic_packet", fuzzGenericPacket},
    {"initial_handshake", fuzzInitialHandshake},
    {"auth_switch_request", fuzzAuthSwitchRequest},
    {"column_count", fuzzColumnCount},
    {"column_definition", fuzzColumnDefinition},
    {"result_set_row", fuzzResultSetRow},
    {"exchange", fuzzExchange},
    {"server_session", fuzzServerSession},
};

} // namespace velmora::fuzz
