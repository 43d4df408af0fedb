import { useEffect, useState } from 'react';
import { mediaSrc, resolveMediaSrc } from './media.js';
import { downloadMedia } from './commands.js';

export default function MediaImage({ url, alt = '', ...rest }) {
  const [resolved, setResolved] = useState(null);

  useEffect(() => {
    let shown = true;
    resolveMediaSrc(url).then(
      (src) => {
        if (!shown || !src) return;
        setResolved({ url, src });
        // Not yet cached locally: let the native side fetch it for the next appearance.
        if (!src.includes('asset')) downloadMedia(url).catch(() => {});
      },
      () => {},
    );
    return () => {
      shown = false;
    };
  }, [url]);

  const src = resolved && resolved.url === url ? resolved.src : mediaSrc(url);
  return <img src={src} alt={alt} {...rest} />;
}
