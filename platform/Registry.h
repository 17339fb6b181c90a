#pragma once
// The settings store: a small stand-in for the system registry with two roots, each kept in one
// text file in the REGEDIT4 form. Readers take a snapshot when they open a key; writers
// read-modify-write the whole file under an exclusive lock and replace it atomically, so readers
// never see a half-written file and concurrent writers never lose each other's values.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegRoot { CurrentUser, LocalMachine };

// The numbers are the registry's own type codes; other codes read from a file pass through.
enum class RegType : uint32_t { None = 0, String = 1, Binary = 3, Dword = 4 };

enum class RegStatus { Ok, Missing, MoreData };

struct RegQuery {
  RegStatus status = RegStatus::Missing;
  RegType type = RegType::None;
  std::vector<uint8_t> bytes;  // Filled only when status is Ok.
  size_t size = 0;             // Ok: bytes.size(); MoreData: the buffer size needed.
};

// One stored value as the store keeps it: strings carry their terminating zero.
struct RegValue {
  std::string name;
  RegType type = RegType::None;
  std::vector<uint8_t> bytes;
};

// An open key: the values its section held when it was opened.
class RegKey {
 public:
  // Null when the key's section does not exist or the file cannot be read; opening never
  // creates anything.
  [[nodiscard]] static std::unique_ptr<RegKey> Open(RegRoot root, std::string_view path);

  // MoreData, with the size needed, when the value holds more than bufferSize bytes.
  RegQuery QueryValue(std::string_view name, size_t bufferSize) const;
  // The value's bytes up to the first zero, whatever its type; null when it is missing.
  std::optional<std::string> QueryString(std::string_view name) const;
  // The value as read into a 4-byte buffer, little-endian: a value longer than 4 bytes does not
  // fit (null), a shorter one has its missing high bytes zero. The type is not checked.
  std::optional<uint32_t> QueryDword(std::string_view name) const;

 private:
  explicit RegKey(std::map<std::string, RegValue> values) : values_(std::move(values)) {}
  // Keyed by the case-folded value name.
  std::map<std::string, RegValue> values_;
};

// Writing creates the key's section when needed. False when the file cannot be locked, read,
// parsed or replaced; an unparsable file is left untouched.
[[nodiscard]] bool RegSetString(RegRoot root, std::string_view keyPath, std::string_view name,
                                std::string_view value);
[[nodiscard]] bool RegSetDword(RegRoot root, std::string_view keyPath, std::string_view name,
                               uint32_t value);
[[nodiscard]] bool RegSetValue(RegRoot root, std::string_view keyPath, const RegValue& value);

// The file behind a root: NOXEL_REGISTRY/{user,machine}.reg when that variable names a folder,
// else $XDG_CONFIG_HOME/noxel/user.reg (default ~/.config) and /etc/noxel/machine.reg.
std::string RegistryFilePath(RegRoot root);

}  // namespace platform
