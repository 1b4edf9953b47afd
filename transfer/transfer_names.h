// The names a transfer is shown by: its protocol and its direction, as the progress window's title, the
// protocol list and the terminal's transfer commands show them. Texts are code page 932.
#pragma once

#include <string_view>

// The name of protocol index `protocol` (PROT_XMODEM_SUM to PROT_TRANSIT); "未設定" for any other value.
std::string_view GetProtocolName(int protocol);
// "送信" for XFER_SEND, "受信" for XFER_RECEIVE, an empty text for any other value.
std::string_view GetDirectionName(int direction);
