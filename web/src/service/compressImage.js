// Shrinks a picture before upload: at most 1280 pixels on the longer side, re-encoded as JPEG.

const DECODE_TIMEOUT_MS = 5000;
const HALVING_LIMIT = 4096;
const TARGET_SIDE = 1280;

function describe(file) {
  return `${file.type || '未知格式'} ${Math.round(file.size / 1024)}KB`;
}

function decodeBitmap(file) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error('解码超时(5s)')), DECODE_TIMEOUT_MS);
  });
  const decode = Promise.resolve().then(() => createImageBitmap(file));
  return Promise.race([decode, timeout]).finally(() => clearTimeout(timer));
}

function decodeElement(file) {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file);
    const img = new Image();
    img.onload = () => {
      URL.revokeObjectURL(url);
      resolve(img);
    };
    img.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error('image element failed'));
    };
    img.src = url;
  });
}

async function decode(file, description) {
  try {
    const bitmap = await decodeBitmap(file);
    return { source: bitmap, bitmap, width: bitmap.width, height: bitmap.height };
  } catch {
    // The bitmap decoder failed or hung: the image element is the second decoder.
  }
  try {
    const img = await decodeElement(file);
    return { source: img, bitmap: null, width: img.naturalWidth, height: img.naturalHeight };
  } catch {
    throw new Error(`无法解码此图片(${description})——若为 HEIC 格式，请在相机设置中改用 JPEG/高效率关闭后重拍`);
  }
}

function draw(source, width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  canvas.getContext('2d').drawImage(source, 0, 0, width, height);
  return canvas;
}

export async function compressImage(file) {
  const description = describe(file);
  const decoded = await decode(file, description);
  const { width, height } = decoded;
  if (!width || !height) throw new Error(`图片尺寸异常 ${description}`);

  let { source, bitmap } = decoded;
  let w = width;
  let h = height;
  const release = () => {
    if (bitmap) bitmap.close?.();
    bitmap = null;
  };
  // Halving in steps keeps the downscale sharp; one big jump would drop most pixels.
  while (Math.max(w, h) > HALVING_LIMIT) {
    w = Math.max(1, Math.round(w / 2));
    h = Math.max(1, Math.round(h / 2));
    source = draw(source, w, h);
    release();
  }
  const factor = Math.min(1, TARGET_SIDE / Math.max(w, h));
  const canvas = draw(source, Math.round(w * factor), Math.round(h * factor));
  release();

  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.82));
  if (!blob) throw new Error(`画布导出失败(原始${width}x${height} ${description})`);
  return blob;
}
