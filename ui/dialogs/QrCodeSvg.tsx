// A QR code drawn as an SVG image: one background rectangle and one path of the dark runs. A blank
// value or an encoder failure shows a box with the reason instead.
import { useMemo } from "react";
import { qrMatrix, type QrLevel } from "../connection/pairing/qrMatrix";
import { qrRunsPath } from "./qrPath";

export interface QrCodeSvgProps {
  value: string;
  size?: number;
  level?: QrLevel;
  quietZone?: number;
  fgColor?: string;
  bgColor?: string;
  ariaLabel?: string;
  className?: string;
}

type Drawing = { ok: true; path: string; viewSize: number } | { ok: false; message: string };

function draw(value: string, level: QrLevel, quietZone: number): Drawing {
  if (value.trim() === "") return { ok: false, message: "Пустые данные для QR-кода" };
  try {
    const matrix = qrMatrix(value, level);
    return { ok: true, path: qrRunsPath(matrix, quietZone), viewSize: matrix.length + 2 * quietZone };
  } catch (error) {
    return { ok: false, message: error instanceof Error && error.message ? error.message : "Не удалось построить QR-код" };
  }
}

export function QrCodeSvg({
  value,
  size = 224,
  level = "L",
  quietZone = 4,
  fgColor = "#0B0B0F",
  bgColor = "#FFFFFF",
  ariaLabel = "QR-код",
  className,
}: QrCodeSvgProps) {
  const drawing = useMemo(() => draw(value, level, quietZone), [value, level, quietZone]);
  if (!drawing.ok) {
    return (
      <div
        role="img"
        aria-label={ariaLabel}
        className={className}
        style={{
          width: size,
          height: size,
          padding: 16,
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
          textAlign: "center",
          background: bgColor,
          color: "#525D6B",
          fontSize: 12,
          borderRadius: 12,
        }}
      >
        {drawing.message}
      </div>
    );
  }
  const v = drawing.viewSize;
  return (
    <svg
      role="img"
      aria-label={ariaLabel}
      className={className}
      width={size}
      height={size}
      viewBox={`0 0 ${v} ${v}`}
      shapeRendering="crispEdges"
      xmlns="http://www.w3.org/2000/svg"
    >
      <rect x={0} y={0} width={v} height={v} fill={bgColor} />
      <path d={drawing.path} fill={fgColor} />
    </svg>
  );
}
