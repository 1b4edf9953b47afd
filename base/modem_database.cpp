/*
 * Keeps a parsed INI file together with a list of the model names found in it. Both ways of
 * loading end in the same parse, after which the list is rebuilt; a failure empties both, so names
 * and commands come from the same data. A model's number is its index in the list and also its key
 * in the command sections, so the result of a name search can be passed on to fetch the commands.
 */
#include "base/modem_database.h"

#include "base/mbcs.h"
#include "platform/file_read.h"
#include "platform/fs.h"

std::string CutToBytes(std::string_view value, std::size_t limit) {
    if (value.size() <= limit) return std::string(value);
    // GetByteType scans from the start of the value, because a byte alone does not tell whether it
    // is a lead or a trail. With limit 255 and a lead byte at index 254, 254 bytes are kept.
    std::size_t end = limit;
    // A lead byte as the last byte kept would lose its trail byte: it goes too.
    if (end > 0 && GetByteType(value, static_cast<std::ptrdiff_t>(end - 1)) == 1) --end;
    return std::string(value.substr(0, end));
}

bool ModemDatabase::Load(const std::string& path, std::string* error) {
    std::string bytes;
    std::string why;
    if (platform::ReadFileLimited(platform::fs::ToNativePath(path), platform::kIniMaxFileBytes, &bytes, &why) !=
        platform::FileReadResult::kRead) {
        // Models from an earlier successful load must not remain after a failed one.
        m_ini = platform::IniFile();
        m_names.clear();
        if (error) *error = why;
        return false;
    }
    return LoadFromMemory(bytes, error);
}

bool ModemDatabase::LoadFromMemory(std::string_view bytes, std::string* error) {
    std::string why;
    if (!m_ini.LoadFromMemory(bytes, "MODEMDAT.INI", platform::IniDamageReport::kQuiet, &why)) {
        m_ini = platform::IniFile();
        m_names.clear();
        if (error) *error = why;
        return false;
    }
    ReadNames();
    return true;
}

void ModemDatabase::ReadNames() {
    m_names.clear();
    for (int n = 0; n < kModemDataMaxModels; ++n) {
        const std::optional<std::string> name = m_ini.Find("Name", std::to_string(n));
        // Stopping at the first gap keeps each index equal to its key: with keys 0, 1 and 3 the
        // list holds two models.
        if (!name) break;
        m_names.push_back(CutToBytes(*name, kModemDataMaxValue));
    }
}

std::string ModemDatabase::Name(int number) const {
    if (number < 0 || number >= ModelCount()) return {};
    return m_names[static_cast<std::size_t>(number)];
}

int ModemDatabase::Find(std::string_view name) const {
    // The stored names are already cut, so a name over the limit matches only in its cut form.
    for (std::size_t n = 0; n < m_names.size(); ++n)
        if (m_names[n] == name) return static_cast<int>(n);
    return -1;
}

std::string ModemDatabase::Value(std::string_view section, int number) const {
    return CutToBytes(m_ini.GetString(section, std::to_string(number)), kModemDataMaxValue);
}

ModemModelCommands ModemDatabase::Commands(int number) const {
    ModemModelCommands c;
    // The -1 of a failed Find ends here with every command empty.
    if (number < 0) return c;
    c.strInit3 = Value("Init3", number);
    c.strAuto = Value("Auto", number);
    c.strV42 = Value("V42", number);
    c.strMnp = Value("MNP", number);
    c.strNormal = Value("Normal", number);
    c.strCompress = Value("Compress", number);
    c.strNoCompress = Value("NoCompress", number);
    return c;
}
