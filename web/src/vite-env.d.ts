/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_PRODUCT_SITE?: string;
  /** Author-site addresses of the publish guide's platforms; each left out keeps its default. */
  readonly VITE_AUTHOR_SITE_FANQIE?: string;
  readonly VITE_AUTHOR_SITE_QIDIAN?: string;
  readonly VITE_AUTHOR_SITE_JJWXC?: string;
  readonly VITE_AUTHOR_SITE_QIMAO?: string;
  readonly VITE_AUTHOR_SITE_FALOO?: string;
  readonly VITE_AUTHOR_SITE_ZHANGYUE?: string;
}
