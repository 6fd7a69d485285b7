// Device ids are chosen by the agent and become folder names on this computer ("orv-agents/<id>/",
// "orv-archive/<id>/"), so only a safe shape is taken: letters, digits, "-", "_" and inner dots, at
// most 128 characters, never beginning with a dot ("." and ".." would name the parent folders).
const SAFE_DEVICE_ID = /^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$/;

export function isSafeDeviceId(value: unknown): value is string {
  return typeof value === "string" && SAFE_DEVICE_ID.test(value);
}

/**
 * The folder name of a device: its id URI-encoded, so it holds no "/". An id that would still name
 * the current or the parent folder (a record stored before ids were checked) fails with
 * "unsafe_device_id" instead of writing beside other agents' files.
 */
export function deviceFolderName(deviceId: string): string {
  const encoded = encodeURIComponent(deviceId);
  if (/^\.*$/.test(encoded)) throw new Error("unsafe_device_id");
  return encoded;
}
