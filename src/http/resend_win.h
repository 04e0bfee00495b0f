#pragma once
// When the Windows HTTP client sends its request again, as WinHTTP's
// documentation asks for some errors. The decision stands apart so that the
// tests can check it: wine never reports these errors.

#include <windows.h>

namespace http {

enum class SendRetry {
    No,                  // the error is the outcome
    Again,               // send the same request again
    WithoutCertificate,  // send again, telling WinHTTP to offer no client certificate
};

struct SendAttempts {
    static constexpr int kMaxResends = 3;
    int resends = 0;
    bool withoutCertificate = false;
};

// What to do after a send or receive step ended with `error`; counts the
// attempt in `attempts`.
SendRetry nextSend(DWORD error, SendAttempts& attempts);

}  // namespace http
