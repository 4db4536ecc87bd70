// One floating help box shared by a dialog's elements: shown on pointer enter, centred above its
// element with a 6 px gap, below it when it would come closer than 4 px to the window's top, kept
// 8 px inside the window's left and right edges; hidden on pointer leave.

// tip(): the box element (fixed position); textOf(target): the help text, empty for none;
// view: the window (its inner width).
export function createFloatingTip({ tip, textOf, view }) {
  const wired = new WeakSet();

  function show(target) {
    const box = tip();
    const text = textOf(target);
    if (!box || !text) return;
    box.textContent = text;
    box.classList.remove('hidden');
    const rect = target.getBoundingClientRect();
    const width = box.offsetWidth;
    const height = box.offsetHeight;
    const viewport = view?.innerWidth ?? 1024;
    let top = rect.top - height - 6;
    if (top < 4) top = rect.bottom + 6;
    const left = Math.max(8, Math.min(rect.left + rect.width / 2 - width / 2, viewport - width - 8));
    box.style.top = `${top}px`;
    box.style.left = `${left}px`;
  }

  const hide = () => tip()?.classList.add('hidden');

  // Wires the targets not wired before, so it can run after every redraw.
  function wire(targets) {
    for (const target of targets) {
      if (wired.has(target)) continue;
      wired.add(target);
      target.addEventListener('mouseenter', () => show(target));
      target.addEventListener('mouseleave', hide);
    }
  }

  return { show, hide, wire };
}
