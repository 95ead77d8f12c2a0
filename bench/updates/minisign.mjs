// Minisign keys and signatures made with node's Ed25519, for update checks
// against a feed signed by a key of the test's own.
import { generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { writeFileSync } from 'node:fs';

export function makeKey() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const id = randomBytes(8);
  const raw = publicKey.export({ format: 'jwk' }).x;
  const pk = Buffer.from(raw, 'base64url');
  const text = `untrusted comment: minisign public key: ${id.toString('hex').toUpperCase()}\n${Buffer.concat([Buffer.from('Ed'), id, pk]).toString('base64')}\n`;
  return { id, privateKey, privatePem: privateKey.export({ format: 'pem', type: 'pkcs8' }), configured: Buffer.from(text).toString('base64') };
}

// Writes `body` to `path` and its minisign signature beside it.
export function writeSigned(path, body, key) {
  const sig = sign(null, Buffer.from(body), key.privateKey);
  const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${path.split('/').pop()}`;
  const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), key.privateKey);
  writeFileSync(path, body);
  writeFileSync(`${path}.minisig`, `untrusted comment: signature from a test key\n${Buffer.concat([Buffer.from('Ed'), key.id, sig]).toString('base64')}\ntrusted comment: ${trusted}\n${global.toString('base64')}\n`);
  return `file://${path}`;
}
