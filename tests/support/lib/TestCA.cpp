/*
 * Makes a throwaway certificate authority with OpenSSL for tests. The constructor creates a P-256
 * key and a self-signed CA certificate. issue() creates a fresh key and signs a server certificate
 * for the given IP addresses and DNS names with the CA's key. Keys and certificates live in
 * unique_ptrs that call OpenSSL's free functions, and they leave only as PEM text and Qt objects.
 * Any failing OpenSSL call prints its name and aborts the process.
 */
#include "TestCA.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "TestCA: %s failed\n", what);
    std::abort();
}

// The OpenSSL calls checked here report success as a positive value, so zero or a negative result
// aborts.
void check(int result, const char* what)
{
    if (result <= 0) {
        fail(what);
    }
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key newKey()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) {
        fail("EVP_EC_gen");
    }
    return Key(key);
}

void addExtension(X509* cert, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData());
    if (!extension) {
        fail("X509V3_EXT_conf_nid");
    }
    check(X509_add_ext(cert, extension, -1), "X509_add_ext");
    // X509_add_ext adds a copy, so the local extension is freed here.
    X509_EXTENSION_free(extension);
}

Cert newCertificate(EVP_PKEY* key, const char* commonName)
{
    Cert cert(X509_new());
    // A version value of 2 means X.509 v3, which extensions require.
    check(X509_set_version(cert.get(), 2), "X509_set_version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial), "RAND_bytes");
    // Clearing the top bit keeps the 128-bit serial positive, because a DER integer with its high
    // bit set reads as negative.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Valid from one hour ago (-3600 seconds) to two days ahead (2 * 86400 = 172800 seconds).
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    // A length of -1 makes OpenSSL measure the NUL-terminated commonName itself.
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0),
          "X509_NAME_add_entry_by_txt");
    check(X509_set_pubkey(cert.get(), key), "X509_set_pubkey");
    return cert;
}

QByteArray pem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    check(PEM_write_bio_X509(bio, cert), "PEM_write_bio_X509");
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so the size is passed, and QByteArray copies
    // the bytes before the BIO is freed.
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray text(data, static_cast<qsizetype>(size));
    BIO_free(bio);
    return text;
}

QByteArray pem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // The private key is written unencrypted: there is no cipher and no password.
    check(PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr),
          "PEM_write_bio_PrivateKey");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray text(data, static_cast<qsizetype>(size));
    BIO_free(bio);
    return text;
}

} // namespace

struct TestCA::Keys {
    Key key;
    Cert cert;
};

TestCA::TestCA() : m_keys(std::make_unique<Keys>())
{
    m_keys->key = newKey();
    m_keys->cert = newCertificate(m_keys->key.get(), "Varnolet Test CA");
    X509* cert = m_keys->cert.get();
    // Self-signed: the issuer is its own subject, and it is signed below with its own key.
    check(X509_set_issuer_name(cert, X509_get_subject_name(cert)), "X509_set_issuer_name");
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The "hash" subject key identifier is what issued certificates point to through their "keyid"
    // authority key identifier.
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    check(X509_sign(cert, m_keys->key.get(), EVP_sha256()), "X509_sign");
}

TestCA::~TestCA() = default;

QByteArray TestCA::certificatePem() const
{
    return pem(m_keys->cert.get());
}

QSslCertificate TestCA::certificate() const
{
    return QSslCertificate(certificatePem(), QSsl::Pem);
}

TestCA::Issued TestCA::issue(const QStringList& ipAddresses, const QStringList& dnsNames) const
{
    Key key = newKey();
    // The common name is the first IP address, or else the first DNS name, or else empty, because
    // value(0) of an empty list gives an empty string.
    const QByteArray commonName = (ipAddresses.isEmpty() ? dnsNames.value(0) : ipAddresses.first()).toUtf8();
    Cert cert = newCertificate(key.get(), commonName.constData());
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(m_keys->cert.get())),
          "X509_set_issuer_name");

    QStringList names;
    for (const QString& address : ipAddresses) {
        names.append(QStringLiteral("IP:") + address);
    }
    for (const QString& name : dnsNames) {
        names.append(QStringLiteral("DNS:") + name);
    }
    // The CA certificate is passed as issuer so that the authority key identifier can copy its
    // subject key identifier.
    addExtension(cert.get(), m_keys->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), m_keys->cert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), m_keys->cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), m_keys->cert.get(), NID_authority_key_identifier, "keyid");
    if (!names.isEmpty()) {
        addExtension(cert.get(), m_keys->cert.get(), NID_subject_alt_name, names.join(u',').toUtf8());
    }
    check(X509_sign(cert.get(), m_keys->key.get(), EVP_sha256()), "X509_sign");

    Issued issued;
    issued.certificatePem = pem(cert.get());
    issued.keyPem = pem(key.get());
    issued.certificate = QSslCertificate(issued.certificatePem, QSsl::Pem);
    // Loaded as EC, which matches the P-256 key newKey makes.
    issued.key = QSslKey(issued.keyPem, QSsl::Ec, QSsl::Pem);
    return issued;
}
