import com.olm.toka.jni.moprax.MopraXJNI;

/**
 * How long a safepoint waits for MopraXJNI's array copies: one thread copies a 256 MiB array
 * into a holder and back (setBinVal, getBinVal) without a pause while another calls
 * System.gc() every 200 ms. Run under -Xlog:safepoint (bench/mopraxjni/safepoint.sh), which
 * logs the time each safepoint took to reach; prints the number of copies made.
 * usage: java -Xlog:safepoint MopraXSafepoint [seconds]
 */
public final class MopraXSafepoint {
    private MopraXSafepoint() {}

    public static void main(String[] args) throws InterruptedException {
        final long seconds = args.length > 0 ? Long.parseLong(args[0]) : 6;
        final long deadline = System.nanoTime() + seconds * 1_000_000_000L;
        final byte[] a = new byte[256 << 20];
        final long[] copies = new long[1];
        Thread copier = new Thread(() -> {
            long h = MopraXJNI.new_mopra__StrHolder();
            while (System.nanoTime() < deadline) {
                MopraXJNI.mopra__StrHolder_setBinVal(h, null, a, 0, a.length);
                MopraXJNI.mopra__StrHolder_getBinVal(h, null, a, 0);
                ++copies[0];
            }
            MopraXJNI.delete_mopra__StrHolder(h);
        });
        copier.start();
        while (System.nanoTime() < deadline) {
            Thread.sleep(200);
            System.gc();
        }
        copier.join();
        System.out.println("copies " + copies[0]);
    }
}
