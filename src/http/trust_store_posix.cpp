#include "http/trust_store_posix.h"

#include <dirent.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/errno_text_posix.h"
#include "http/system_trust_posix.h"
#include "http/tls_library_posix.h"
#include "util/ascii.h"

namespace http::posix {

// A helper of the platform layer.
using platform::posix::errnoText;

namespace {

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the folder holds at least one certificate under its hash name
// (8 hex digits, a dot and a number), the layout OpenSSL looks issuers up in.
bool isHashedFolder(const char* path) {
    DIR* dir = ::opendir(path);
    if (dir == nullptr) return false;
    bool hashed = false;
    int seen = 0;
    while (!hashed && seen++ < 100000) {
        dirent* e = ::readdir(dir);
        if (e == nullptr) break;
        const char* n = e->d_name;
        size_t len = std::strlen(n);
        if (len < 10 || n[8] != '.') continue;
        bool ok = true;
        for (size_t i = 0; i < 8 && ok; ++i) ok = velmo::ascii::isDigit(n[i]) || (n[i] >= 'a' && n[i] <= 'f');
        for (size_t i = 9; i < len && ok; ++i) ok = velmo::ascii::isDigit(n[i]);
        hashed = ok;
    }
    ::closedir(dir);
    return hashed;
}

}  // namespace

// The certificates the server is checked against. A bundle named by
// SSL_CERT_FILE is loaded whole. Otherwise issuers are looked up one by one
// in hashed folders, SSL_CERT_DIR's (separated by colons) and then the
// system's: loading a whole system bundle would parse every certificate in it
// at every run. A system bundle is loaded only where the system has no hashed
// folder.
velmo::Result<void> setTrust(SSL_CTX* ctx) {
    const char* file = std::getenv("SSL_CERT_FILE");
    if (file != nullptr && *file != '\0') {
        if (::SSL_CTX_load_verify_file(ctx, file) != 1) {
            struct stat st;
            std::string reason = ::stat(file, &st) != 0 ? errnoText(errno) : opensslReason("no certificate found");
            return velmo::Error(std::string("cannot load the certificates in SSL_CERT_FILE (") + file + "): " + reason);
        }
        return velmo::ok();
    }
    std::string folders;
    if (const char* dirs = std::getenv("SSL_CERT_DIR"); dirs != nullptr) {
        std::string_view rest = dirs;
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            std::string dir(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (dir.empty() || !isDirectory(dir)) continue;
            if (!folders.empty()) folders += ':';
            folders += dir;
        }
    }
    bool systemFolder = false;
    const SystemTrust system = systemTrust();
    for (const char* dir : system.folders) {
        if (isHashedFolder(dir)) {
            if (!folders.empty()) folders += ':';
            folders += dir;
            systemFolder = true;
            break;
        }
    }
    if (!folders.empty()) {
        X509_LOOKUP* lookup = ::X509_STORE_add_lookup(::SSL_CTX_get_cert_store(ctx), ::X509_LOOKUP_hash_dir());
        if (lookup == nullptr || ::X509_LOOKUP_add_dir(lookup, folders.c_str(), X509_FILETYPE_PEM) != 1) {
            return velmo::Error("cannot use the certificate folders: " + opensslReason("unknown error"));
        }
    }
    if (!systemFolder) {
        for (const char* bundle : system.bundles) {
            if (isFile(bundle)) {
                ::SSL_CTX_load_verify_file(ctx, bundle);
                ::ERR_clear_error();
                break;
            }
        }
    }
    return velmo::ok();
}

}  // namespace http::posix
