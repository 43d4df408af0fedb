/* The SQLCipher amalgamation as the store builds it: unchanged, with the page work of its OpenSSL
 * provider made cheaper. For every page it reads or writes, the stock provider looks up the
 * HMAC and AES implementations by name again and keys fresh contexts (OpenSSL 3 makes each
 * look-up a search of its provider tables), which costs a scan of a large table about a quarter
 * of its time. Here each store connection keeps its contexts: the implementations are looked up
 * once, the HMAC context is keyed again only when the key changes, and the cipher context is
 * reused. The algorithms, keys and bytes on disk are exactly the stock provider's; whatever
 * cannot be had this way falls back to the stock functions. */

#define SQLITE_EXTRA_INIT kelo_sqlcipher_reuse_contexts
#include "sqlite3.c"

#include <openssl/core_names.h>

/* Looked up once for the process; never freed, like OpenSSL's own tables. */
static EVP_MAC *reused_hmac_impl;
static EVP_CIPHER *reused_aes_impl;
static sqlcipher_provider stock;

typedef struct {
  EVP_MAC_CTX *hmac;
  int hmac_algorithm;
  int hmac_key_sz;
  size_t hmac_sz;
  unsigned char hmac_key[64]; /* what `hmac` is keyed with; wiped when the context goes */
  EVP_CIPHER_CTX *cipher;     /* set up for AES-256-CBC without padding */
} reused_contexts;

static const char *digest_name(int algorithm) {
  switch(algorithm) {
    case SQLCIPHER_HMAC_SHA1: return "SHA1";
    case SQLCIPHER_HMAC_SHA256: return "SHA256";
    case SQLCIPHER_HMAC_SHA512: return "SHA512";
    default: return NULL;
  }
}

/* The HMAC context keyed with this key; NULL when it cannot be had. */
static EVP_MAC_CTX *keyed_hmac(reused_contexts *c, int algorithm, const unsigned char *key, int key_sz) {
  OSSL_PARAM params[2];
  const char *digest = digest_name(algorithm);
  if(digest == NULL || key_sz <= 0 || key_sz > (int)sizeof(c->hmac_key)) return NULL;
  if(c->hmac != NULL && c->hmac_algorithm == algorithm && c->hmac_key_sz == key_sz &&
     memcmp(c->hmac_key, key, key_sz) == 0) {
    /* A NULL key starts the next message with the key already set. */
    return EVP_MAC_init(c->hmac, NULL, 0, NULL) ? c->hmac : NULL;
  }
  if(c->hmac == NULL && (c->hmac = EVP_MAC_CTX_new(reused_hmac_impl)) == NULL) return NULL;
  params[0] = OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, (char *)digest, 0);
  params[1] = OSSL_PARAM_construct_end();
  c->hmac_key_sz = 0; /* unusable until keyed */
  if(!EVP_MAC_init(c->hmac, key, key_sz, params)) return NULL;
  memcpy(c->hmac_key, key, key_sz);
  c->hmac_key_sz = key_sz;
  c->hmac_sz = EVP_MAC_CTX_get_mac_size(c->hmac);
  c->hmac_algorithm = algorithm;
  return c->hmac;
}

static int reused_hmac(void *ctx, int algorithm, unsigned char *key, int key_sz, unsigned char *in,
                       int in_sz, unsigned char *in2, int in2_sz, unsigned char *out) {
  size_t out_sz = 0;
  EVP_MAC_CTX *hmac;
  if(in == NULL) return SQLITE_ERROR;
  hmac = ctx != NULL ? keyed_hmac((reused_contexts *)ctx, algorithm, key, key_sz) : NULL;
  if(hmac == NULL) return stock.hmac(NULL, algorithm, key, key_sz, in, in_sz, in2, in2_sz, out);
  if(!EVP_MAC_update(hmac, in, in_sz) || (in2 != NULL && !EVP_MAC_update(hmac, in2, in2_sz)) ||
     !EVP_MAC_final(hmac, out, &out_sz, ((reused_contexts *)ctx)->hmac_sz)) {
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

/* The cipher context, made once per connection: a page is whole blocks, so no padding. */
static EVP_CIPHER_CTX *aes_context(reused_contexts *c, int mode) {
  if(c->cipher != NULL) return c->cipher;
  if((c->cipher = EVP_CIPHER_CTX_new()) == NULL) return NULL;
  if(!EVP_CipherInit_ex2(c->cipher, reused_aes_impl, NULL, NULL, mode, NULL) ||
     !EVP_CIPHER_CTX_set_padding(c->cipher, 0)) {
    EVP_CIPHER_CTX_free(c->cipher);
    c->cipher = NULL;
  }
  return c->cipher;
}

static int reused_cipher(void *ctx, int mode, unsigned char *key, int key_sz, unsigned char *iv,
                         unsigned char *in, int in_sz, unsigned char *out) {
  int head = 0, tail = 0;
  EVP_CIPHER_CTX *aes = ctx != NULL && key_sz == EVP_CIPHER_get_key_length(reused_aes_impl)
                            ? aes_context((reused_contexts *)ctx, mode) : NULL;
  if(aes == NULL) return stock.cipher(NULL, mode, key, key_sz, iv, in, in_sz, out);
  /* Without a cipher the context keeps its algorithm and padding and takes the new key. */
  if(!EVP_CipherInit_ex2(aes, NULL, key, iv, mode, NULL) ||
     !EVP_CipherUpdate(aes, out, &head, in, in_sz) ||
     !EVP_CipherFinal_ex(aes, out + head, &tail) || head + tail != in_sz) {
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

static int reused_ctx_init(void **ctx) {
  int rc = stock.ctx_init(ctx);
  if(rc != SQLITE_OK) return rc;
  *ctx = sqlcipher_malloc(sizeof(reused_contexts));
  return *ctx != NULL ? SQLITE_OK : SQLITE_NOMEM;
}

static int reused_ctx_free(void **ctx) {
  reused_contexts *c = (reused_contexts *)*ctx;
  if(c != NULL) {
    EVP_MAC_CTX_free(c->hmac);       /* OpenSSL wipes the keyed state */
    EVP_CIPHER_CTX_free(c->cipher);
    sqlcipher_free(c, sizeof(*c));   /* wipes the key copy */
    *ctx = NULL;
  }
  return stock.ctx_free(ctx);
}

/* Runs at the end of the engine's initialisation, before any store is keyed. */
int kelo_sqlcipher_reuse_contexts(const char *unused) {
  sqlcipher_provider *provider;
  (void)unused;
  /* Makes the default provider, and keeps it: the engine frees it, and would make a stock one
   * again, when the last keyed connection closes. */
  sqlcipher_activate();
  provider = sqlcipher_get_provider();
  /* An initialisation after a shutdown finds the provider already set up. */
  if(provider == NULL || provider->hmac == reused_hmac) return SQLITE_OK;
  reused_hmac_impl = EVP_MAC_fetch(NULL, OSSL_MAC_NAME_HMAC, NULL);
  reused_aes_impl = EVP_CIPHER_fetch(NULL, "AES-256-CBC", NULL);
  if(reused_hmac_impl == NULL || reused_aes_impl == NULL) return SQLITE_OK; /* stock, slower */
  stock = *provider;
  provider->ctx_init = reused_ctx_init;
  provider->ctx_free = reused_ctx_free;
  provider->hmac = reused_hmac;
  provider->cipher = reused_cipher;
  return SQLITE_OK;
}
