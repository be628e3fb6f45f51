/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_PRODUCT_SITE?: string;
}
