// Puts a PEM certificate into the machine's Root store, so that the Windows
// program under test trusts the fake gateway's throwaway CA exactly as it
// trusts any other: through the system's store, with nothing of its own.
//   win-trust-ca add FILE      adds it (status 0), 1 when that fails
//   win-trust-ca remove FILE   removes it again
// Changing the machine's Root store needs an administrator on Windows; under
// wine it is the test prefix's own.
#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    std::wstring verb = argv[1];
    HANDLE f = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 1;
    std::vector<char> pem(1 << 16);
    DWORD n = 0;
    BOOL read = ReadFile(f, pem.data(), static_cast<DWORD>(pem.size()), &n, nullptr);
    CloseHandle(f);
    if (!read) return 1;
    DWORD derSize = 0;
    if (!CryptStringToBinaryA(pem.data(), n, CRYPT_STRING_BASE64HEADER, nullptr, &derSize, nullptr, nullptr)) return 1;
    std::vector<BYTE> der(derSize);
    if (!CryptStringToBinaryA(pem.data(), n, CRYPT_STRING_BASE64HEADER, der.data(), &derSize, nullptr, nullptr)) return 1;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store == nullptr) return 1;
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), derSize);
    bool ok = false;
    if (cert != nullptr && verb == L"add") {
        ok = CertAddCertificateContextToStore(store, cert, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    } else if (cert != nullptr && verb == L"remove") {
        PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr);
        ok = found == nullptr || CertDeleteCertificateFromStore(found);
    }
    if (cert != nullptr) CertFreeCertificateContext(cert);
    CertCloseStore(store, 0);
    return ok ? 0 : 1;
}
