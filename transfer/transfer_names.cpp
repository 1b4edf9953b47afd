/*
 * Looks protocol names up in the string table, while direction names are literals held here, so
 * their views stay valid for the whole program.
 */
#include "transfer/transfer_names.h"

#include "resources/string_table.h"
#include "transfer/transfer_codes.h"

std::string_view GetProtocolName(int protocol) {
    return resources::LoadString(static_cast<unsigned>(ProtocolNameStringId(protocol)));
}

std::string_view GetDirectionName(int direction) {
    // Code page 932 bytes of "送信" and "受信".
    switch (direction) {
        case XFER_SEND:
            return "\x91\x97\x90\x4d";
        case XFER_RECEIVE:
            return "\x8e\xf3\x90\x4d";
        default:
            return {};
    }
}
