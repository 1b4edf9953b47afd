// The modem database "MODEMDAT.INI" beside the program: the models the modem settings offer, and for
// each the third initialisation line and the option commands it fills in. Section Name lists the
// models under keys "0", "1", ... without gaps; sections Init3, Auto, V42, MNP, Normal, Compress and
// NoCompress hold each model's commands under its number.
//
// The file is outside input (anyone may edit it): every value is cut to 255 bytes (never inside a
// double-byte character), at most 10000 models are listed, and a file that cannot be read leaves an
// empty database with a message saying why; a damaged line is skipped and counted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"

// The longest value the database gives, in bytes.
inline constexpr std::size_t kModemDataMaxValue = 255;
// The most models the database lists.
inline constexpr int kModemDataMaxModels = 10000;

// A model's commands from the database (its first two initialisation lines are always the defaults).
struct ModemModelCommands {
    std::string strInit3;
    std::string strAuto;
    std::string strV42;
    std::string strMnp;
    std::string strNormal;
    std::string strCompress;
    std::string strNoCompress;
};

class ModemDatabase {
  public:
    // False when the file is missing or cannot be read (too large, not a regular file, unreadable);
    // `error` then says why. The database is empty after a failure.
    bool Load(const std::string& path, std::string* error);
    bool LoadFromMemory(std::string_view bytes, std::string* error = nullptr);

    // The models' names as the file spells them, from number 0 up to the first missing key.
    const std::vector<std::string>& Names() const { return m_names; }
    int ModelCount() const { return static_cast<int>(m_names.size()); }
    // The name of model `number`, empty for a number the list does not hold.
    std::string Name(int number) const;
    // The first model whose name equals `name` byte for byte, or -1.
    int Find(std::string_view name) const;
    // The commands of model `number`; a missing key is an empty command.
    ModemModelCommands Commands(int number) const;
    // Lines of the file that were neither a section, a key nor a comment.
    std::size_t DamagedLineCount() const { return m_ini.DamagedLineCount(); }

  private:
    std::string Value(std::string_view section, int number) const;
    void ReadNames();

    platform::IniFile m_ini;
    std::vector<std::string> m_names;
};

// `value` cut to at most `limit` bytes without splitting a double-byte character.
std::string CutToBytes(std::string_view value, std::size_t limit);
