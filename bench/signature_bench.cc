// Signature checks per second: Ed25519 through libcrypto and the legacy
// Curve25519 scheme through its own field arithmetic, both over keys and
// signatures made by the signing tools.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "package/eddsa.h"
#include "package/legacy_signature.h"
#include "tools/signer.h"

namespace {

void BM_Ed25519Verify(benchmark::State& state) {
  uint8_t seed[32], publicKey[32], signature[64];
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i * 7 + 1);
  ed25519PublicKey(seed, publicKey);
  // An install signs a digest record, not the whole file: a short message.
  std::vector<uint8_t> message(static_cast<size_t>(state.range(0)), 0x5A);
  ed25519Sign(seed, message.data(), message.size(), signature);
  const asn1::blob key{publicKey, publicKey + 32};
  const asn1::blob msg{message.data(), message.data() + message.size()};
  const asn1::blob sig{signature, signature + 64};
  for (auto _ : state) {
    benchmark::DoNotOptimize(eddsa::verify(key, msg, sig));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ed25519Verify)->Arg(64)->Arg(4096);

void BM_LegacyVerify(benchmark::State& state) {
  uint8_t raw[32], secret[32], publicKey[32], digest[20], signature[68];
  for (int i = 0; i < 32; ++i) raw[i] = static_cast<uint8_t>(i * 13 + 5);
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8_t>(i * 3);
  if (!legacySecretFromBytes(raw, secret)) {
    state.SkipWithError("no legacy secret");
    return;
  }
  legacyPublicKeyOf(secret, publicKey);
  legacySign(secret, digest, signature);
  if (!legacySignatureValid(publicKey, digest, signature)) {
    state.SkipWithError("legacy signature does not verify");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        legacySignatureValid(publicKey, digest, signature));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LegacyVerify);

}  // namespace

BENCHMARK_MAIN();
