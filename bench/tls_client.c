/* The least a TLS client does for one request, with OpenSSL's own defaults:
 * connect to the address, complete a handshake that verifies the server's
 * certificate against one CA file and the host name, send one POST, read the
 * answer and print its body. No settings beyond what verification needs, so
 * it costs what plain use of the library costs; request.sh builds it against
 * the same static OpenSSL the program links.
 *
 *   tls-client ADDRESS PORT HOST CAFILE TARGET BODY
 */
#define _GNU_SOURCE /* memmem */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

static int fail(const char *what) {
    fprintf(stderr, "tls-client: %s\n", what);
    ERR_print_errors_fp(stderr);
    return 1;
}

static int connect_to(const char *address, const char *port) {
    struct sockaddr_in to = {.sin_family = AF_INET, .sin_port = htons((unsigned short)atoi(port))};
    if (inet_pton(AF_INET, address, &to.sin_addr) != 1) return -1;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (connect(fd, (struct sockaddr *)&to, sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* The body's length from the head, or -1 when the answer ends at the close. */
static long content_length(const char *head, size_t head_len) {
    const char *p = head;
    const char *end = head + head_len;
    while (p < end) {
        const char *eol = memchr(p, '\n', (size_t)(end - p));
        if (!eol) break;
        if ((size_t)(eol - p) > 15 && strncasecmp(p, "Content-Length:", 15) == 0) return atol(p + 15);
        p = eol + 1;
    }
    return -1;
}

/* Reads the answer up to the end of its body; the body is left in answer. */
static int read_answer(SSL *ssl, char *answer, size_t cap, const char **body, size_t *body_len) {
    size_t have = 0;
    long want = -1;
    size_t head_len = 0;
    for (;;) {
        if (head_len && want >= 0 && have - head_len >= (size_t)want) break;
        if (have == cap) return -1;
        int n = SSL_read(ssl, answer + have, (int)(cap - have));
        if (n <= 0) break;
        have += (size_t)n;
        if (!head_len) {
            char *blank = memmem(answer, have, "\r\n\r\n", 4);
            if (blank) {
                head_len = (size_t)(blank - answer) + 4;
                want = content_length(answer, head_len);
            }
        }
    }
    if (!head_len) return -1;
    *body = answer + head_len;
    *body_len = have - head_len;
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 7) return fail("usage: tls-client ADDRESS PORT HOST CAFILE TARGET BODY");
    const char *address = argv[1], *port = argv[2], *host = argv[3], *ca = argv[4], *target = argv[5],
               *body = argv[6];

    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx || SSL_CTX_load_verify_locations(ctx, ca, NULL) != 1) return fail("cannot load the CA");
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);

    int fd = connect_to(address, port);
    if (fd < 0) return fail("cannot connect");
    SSL *ssl = SSL_new(ctx);
    if (!ssl || SSL_set1_host(ssl, host) != 1 || SSL_set_tlsext_host_name(ssl, host) != 1 ||
        SSL_set_fd(ssl, fd) != 1 || SSL_connect(ssl) != 1) {
        return fail("handshake failed");
    }

    static char request[65536];
    int len = snprintf(request, sizeof request,
                       "POST %s HTTP/1.1\r\nHost: %s:%s\r\nContent-Type: application/json\r\n"
                       "X-Rpc-Read-Timeout: 60000ms\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n%s",
                       target, host, port, strlen(body), body);
    if (len < 0 || (size_t)len >= sizeof request) return fail("request too long");
    if (SSL_write(ssl, request, len) != len) return fail("cannot send the request");

    static char answer[1 << 20];
    const char *got;
    size_t got_len;
    if (read_answer(ssl, answer, sizeof answer, &got, &got_len) != 0) return fail("no answer");
    fwrite(got, 1, got_len, stdout);
    putchar('\n');

    SSL_free(ssl);
    close(fd);
    SSL_CTX_free(ctx);
    return 0;
}
