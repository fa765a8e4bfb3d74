// Where a pop-up (menu, picker, tooltip) goes so that it stays inside the window: moved up or
// left by its overflow, never past the window's top-left margin. Pure.
export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const windowMargin = 4;

export function fitInWindow(box: Box, windowWidth: number, windowHeight: number): { left: number; top: number } {
  const fit = (start: number, size: number, room: number) =>
    Math.max(windowMargin, Math.min(start, room - size - windowMargin));
  return { left: fit(box.left, box.width, windowWidth), top: fit(box.top, box.height, windowHeight) };
}
