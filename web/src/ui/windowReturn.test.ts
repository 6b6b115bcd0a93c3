import { afterEach, describe, expect, it, vi } from "vitest";
import { watchWindowReturn } from "./windowReturn";

describe("coming back to the window", () => {
  afterEach(() => vi.useRealTimers());

  it("refreshes once per return, not while hidden, and no more once stopped", () => {
    vi.useFakeTimers();
    const refresh = vi.fn();
    const stop = watchWindowReturn(refresh);
    // A return brings both events; they count as one.
    window.dispatchEvent(new Event("focus"));
    document.dispatchEvent(new Event("visibilitychange"));
    expect(refresh).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1000);
    window.dispatchEvent(new Event("focus"));
    expect(refresh).toHaveBeenCalledTimes(2);

    vi.advanceTimersByTime(1000);
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    expect(refresh).toHaveBeenCalledTimes(2);
    hidden.mockRestore();

    stop();
    vi.advanceTimersByTime(1000);
    window.dispatchEvent(new Event("focus"));
    expect(refresh).toHaveBeenCalledTimes(2);
  });
});
