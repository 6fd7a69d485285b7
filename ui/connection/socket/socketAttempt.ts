// The running attempt of a connection (the promise of its welcome) and, while pairing, the keys
// of a version 2 pairing and whether this connection may take a "paired" frame.
import type { FrameOf } from "../protocol/frames";
import type { PendingPairing } from "../socketTypes";

type Welcome = FrameOf<"welcome">;

export class PendingAttempt {
  private settle: { resolve: (welcome: Welcome) => void; reject: (error: Error) => void } | null = null;
  private keys: PendingPairing | null = null;
  private expecting = false;

  /** Starts a new attempt; its promise settles with its welcome or its failure. */
  begin(): Promise<Welcome> {
    return new Promise<Welcome>((resolve, reject) => {
      this.settle = { resolve, reject };
    });
  }

  get running(): boolean {
    return this.settle !== null;
  }

  resolve(welcome: Welcome): void {
    const settle = this.settle;
    this.settle = null;
    settle?.resolve(welcome);
  }

  /** Rejects and forgets the running attempt, if any. */
  reject(error: Error): void {
    const settle = this.settle;
    this.settle = null;
    settle?.reject(error);
  }

  /** The keys of a version 2 pairing, or null for version 1. */
  setPairingKeys(keys: PendingPairing | null): void {
    this.dropPairingKeys();
    this.keys = keys;
  }

  get pairingKeys(): PendingPairing | null {
    return this.keys;
  }

  /** A pairing of this connection waits for its paired frame (only then may one arrive). */
  get expectingPaired(): boolean {
    return this.expecting;
  }

  expectPaired(on: boolean): void {
    this.expecting = on;
  }

  /** The pairing is stored: its private key is wiped and no further paired frame is taken. */
  finishPairing(): void {
    this.dropPairingKeys();
    this.expecting = false;
  }

  private dropPairingKeys(): void {
    this.keys?.privateKey.fill(0);
    this.keys = null;
  }
}
