import { optionalCall, expectOk, enc } from './http.js';

// The raw bytes go as they are; the web view labels them with the blob's own type.
export async function uploadBlob(blob, kind, ext) {
  let path = `/api/files?kind=${enc(kind)}`;
  if (ext) path += `&ext=${enc(ext)}`;
  const res = await optionalCall(path, 'POST', undefined, blob);
  return (await expectOk(res, `上传失败 HTTP ${res.status}`)).url;
}
