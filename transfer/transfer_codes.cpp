/*
 * Adds the index to a base id, so the string resources must keep the protocols' order without
 * gaps.
 */
#include "transfer/transfer_codes.h"

int ProtocolNameStringId(int protocol) {
    constexpr int kFirstProtocolName = 2304;
    constexpr int kUnsetName = 17610;
    return protocol >= PROT_XMODEM_SUM && protocol <= PROT_TRANSIT ? kFirstProtocolName + protocol
                                                                   : kUnsetName;
}
