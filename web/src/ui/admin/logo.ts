// Turning a chosen picture into the organisation's logo: a 128 × 128 square (the picture scaled to
// fit, centred, transparent margins) as a PNG data URL, or WebP when the PNG is too long.
export const logoSide = 128;
export const maxLogoFileBytes = 10485760;
export const maxLogoChars = 150000;

export const notAPicture = 'Choose a picture file (PNG, JPEG, SVG or WebP).';
export const pictureTooBig = 'That picture is too big. Choose one under 10 MB.';
export const unreadablePicture = 'That picture could not be read.';
export const tooDetailed = 'That picture is too detailed. Try a simpler logo.';

// The part that needs no canvas: the file checks and the choice between the encodings.
export function checkLogoFile(file: { type: string; size: number }): void {
  if (!file.type.startsWith('image/')) throw new Error(notAPicture);
  if (file.size > maxLogoFileBytes) throw new Error(pictureTooBig);
}

export function chooseEncoding(png: string, webp: () => string): string {
  if (png.startsWith('data:image/png') && png.length <= maxLogoChars) return png;
  const w = webp();
  if (w.startsWith('data:image/webp') && w.length <= maxLogoChars) return w;
  throw new Error(tooDetailed);
}

// Where the picture goes inside the square: scaled to fit, centred.
export function fitRect(width: number, height: number): { x: number; y: number; w: number; h: number } {
  const iw = width > 0 ? width : logoSide;
  const ih = height > 0 ? height : logoSide;
  const scale = Math.min(logoSide / iw, logoSide / ih);
  const w = iw * scale;
  const h = ih * scale;
  return { x: (logoSide - w) / 2, y: (logoSide - h) / 2, w, h };
}

function loadImage(file: File): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file);
    const img = new Image();
    img.onload = () => {
      URL.revokeObjectURL(url);
      resolve(img);
    };
    img.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error(unreadablePicture));
    };
    img.src = url;
  });
}

export async function logoFromFile(file: File): Promise<string> {
  checkLogoFile(file);
  const img = await loadImage(file);
  const canvas = document.createElement('canvas');
  canvas.width = logoSide;
  canvas.height = logoSide;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error(unreadablePicture);
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  const r = fitRect(img.naturalWidth, img.naturalHeight);
  try {
    ctx.drawImage(img, r.x, r.y, r.w, r.h);
  } catch {
    throw new Error(unreadablePicture);
  }
  return chooseEncoding(canvas.toDataURL('image/png'), () => canvas.toDataURL('image/webp', 0.9));
}

// Only a base64 PNG, JPEG or WebP data URL is ever shown as a logo.
export function shownLogo(logo: unknown): string | null {
  return typeof logo === 'string' && /^data:image\/(png|jpeg|webp);base64,[A-Za-z0-9+/=]+$/.test(logo) ? logo : null;
}
