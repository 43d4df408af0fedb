import { describe, it, expect, afterEach, vi } from 'vitest';
import { compressImage } from './compressImage.js';

// Canvases that remember their size and what was drawn; the export yields a blob unless told.
function fakeCanvases({ exportFails = false } = {}) {
  const made = [];
  const realCreate = document.createElement.bind(document);
  vi.spyOn(document, 'createElement').mockImplementation((tag) => {
    if (tag !== 'canvas') return realCreate(tag);
    const canvas = {
      width: 0,
      height: 0,
      draws: [],
      getContext: () => ({ drawImage: (src, x, y, w, h) => canvas.draws.push({ src, w, h }) }),
      toBlob: (cb, type, quality) => cb(exportFails ? null : new Blob(['jpeg'], { type: `${type};q=${quality}` })),
    };
    made.push(canvas);
    return canvas;
  });
  return made;
}

const file = (type = 'image/png', size = 2048) => new File([new Uint8Array(size)], 'p', { type });

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  delete globalThis.createImageBitmap;
});

describe('compressImage', () => {
  it.each([
    [10000, 6000, [[5000, 3000], [2500, 1500], [1280, 768]]],
    [1000, 800, [[1000, 800]]],
    [4096, 100, [[1280, 31]]],
    [8193, 3, [[4097, 2], [2049, 1], [1280, 1]]],
  ])('%i x %i is drawn through %j', async (width, height, sizes) => {
    const bitmap = { width, height, close: vi.fn() };
    globalThis.createImageBitmap = vi.fn(async () => bitmap);
    const canvases = fakeCanvases();
    const blob = await compressImage(file());
    expect(canvases.map((c) => [c.width, c.height])).toEqual(sizes);
    expect(blob.type).toBe('image/jpeg;q=0.82');
    expect(bitmap.close).toHaveBeenCalledTimes(1);
  });

  // An image element that "loads" with the given natural size, or fails when none is given.
  function fakeImageElement(size) {
    vi.stubGlobal(
      'Image',
      class {
        set src(_url) {
          queueMicrotask(() => {
            if (!size) return this.onerror();
            [this.naturalWidth, this.naturalHeight] = size;
            this.onload();
          });
        }
      },
    );
    URL.createObjectURL = vi.fn(() => 'blob:x');
    URL.revokeObjectURL = vi.fn();
  }

  it('decodes through the image element when the bitmap decoder fails', async () => {
    globalThis.createImageBitmap = vi.fn(async () => {
      throw new Error('unsupported');
    });
    fakeImageElement([2560, 1440]);
    const canvases = fakeCanvases();
    await compressImage(file());
    expect(canvases.map((c) => [c.width, c.height])).toEqual([[1280, 720]]);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:x');
  });

  it('gives up on a hung bitmap decoder after 5 s', async () => {
    vi.useFakeTimers();
    globalThis.createImageBitmap = vi.fn(() => new Promise(() => {}));
    fakeImageElement([100, 50]);
    const canvases = fakeCanvases();
    const done = compressImage(file());
    await vi.advanceTimersByTimeAsync(5000);
    vi.useRealTimers();
    await done;
    expect(canvases.map((c) => [c.width, c.height])).toEqual([[100, 50]]);
  });

  it('rejects with the HEIC hint when neither decoder can read the picture', async () => {
    delete globalThis.createImageBitmap;
    fakeImageElement(null);
    fakeCanvases();
    await expect(compressImage(file('', 3000))).rejects.toThrow(
      new Error('无法解码此图片(未知格式 3KB)——若为 HEIC 格式，请在相机设置中改用 JPEG/高效率关闭后重拍'),
    );
  });

  it('rejects a zero-sized picture and a failed export with their texts', async () => {
    globalThis.createImageBitmap = vi.fn(async () => ({ width: 0, height: 10, close() {} }));
    fakeCanvases();
    await expect(compressImage(file('image/heic', 1536))).rejects.toThrow(new Error('图片尺寸异常 image/heic 2KB'));

    vi.restoreAllMocks();
    globalThis.createImageBitmap = vi.fn(async () => ({ width: 300, height: 200, close() {} }));
    fakeCanvases({ exportFails: true });
    await expect(compressImage(file('image/png', 1024))).rejects.toThrow(new Error('画布导出失败(原始300x200 image/png 1KB)'));
  });
});
